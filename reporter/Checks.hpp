#pragma once
// What the user entered, and the checks before a report is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/FeedbackAttachment.hpp"

namespace qlp {

// The main page's values, copied by the Send handler at every press.
struct UserInput {
  std::string email;
  std::string comments;
  bool addAttachment = false;
  std::string attachmentPath;
  friend bool operator==(const UserInput&, const UserInput&) = default;
};

// Letters and digits (ASCII) with single "_", "-", "." and one "@" between
// them, and a "." somewhere after the "@" and not right after it.
bool isValidEmail(std::string_view address);

// The largest attachment accepted, in bytes.
using base::maxAttachmentSize;

// Whether the path's extension (of 2 to 4 letters, any case) is one of the
// accepted kinds.
bool isAllowedAttachmentExtension(std::string_view path);

// Why the report cannot go yet: the message (a msgid) and whether the
// attachment was the reason (then the page's path is emptied).
struct Refusal {
  std::string message;
  bool attachment = false;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The checks in order: e-mail (required for a comment, checked when given),
// comments (required for a comment), then an attachment path, ticked or not:
// its extension and its size (sizeOf is asked only then).
template <typename SizeOf>
std::optional<Refusal> checkBeforeSend(std::string_view type, const UserInput& in, SizeOf sizeOf);

// checkBeforeSend with the file's size on disk.
std::optional<Refusal> checkBeforeSend(std::string_view type, const UserInput& in);

// The steps without the attachment.
std::optional<Refusal> checkTexts(std::string_view type, const UserInput& in);
// The attachment's extension and size.
std::optional<Refusal> checkAttachment(std::string_view path, std::uint64_t size);

template <typename SizeOf>
std::optional<Refusal> checkBeforeSend(std::string_view type, const UserInput& in, SizeOf sizeOf) {
  if (auto r = checkTexts(type, in)) return r;
  if (in.attachmentPath.empty()) return std::nullopt;
  if (!isAllowedAttachmentExtension(in.attachmentPath)) return checkAttachment(in.attachmentPath, 0);
  return checkAttachment(in.attachmentPath, sizeOf(in.attachmentPath));
}

}  // namespace qlp

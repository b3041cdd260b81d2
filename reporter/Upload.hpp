#pragma once
// The report upload: an HTML form post to the feedback server.  Without a
// file field the form goes url-encoded, with one as multipart/form-data with
// the files streamed; a delivered report is answered with exactly "OK".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reporter/Checks.hpp"
#include "reporter/ReportInfo.hpp"
#include "reporter/Settings.hpp"

namespace qlp {

struct FormField {
  std::string name;
  std::string value;  // a file field's value is the file's path
  bool isFile = false;
  friend bool operator==(const FormField&, const FormField&) = default;
};

// The form's fields in wire order (sorted by name, ASCII case ignored): the
// report description and the user's input as texts; the crash attachment
// ("file") when it exists, the user's attachment ("user_attachment") when
// ticked and it exists.  "®" and "™" in the name go as "&#174;" and "&#153;".
std::vector<FormField> formFields(const ReportInfo& report, const UserInput& input);

// name=value pairs joined by "&": letters and digits stay, a blank is "+",
// every other byte of the UTF-8 text "%XX".
std::string urlEncodedBody(const std::vector<FormField>& fields);

// A quoted header parameter's value with '"', CR and LF as %22, %0D, %0A.
std::string escapeHeaderValue(std::string_view value);

// "----Quill-" + 32 random hexadecimal digits + "-", new for every post.
std::string makeBoundary();

// One piece of a multipart body: a text, or the content of the file field
// with that index among the file fields.
struct BodyPiece {
  std::string text;
  int file = -1;
  friend bool operator==(const BodyPiece&, const BodyPiece&) = default;
};

// The multipart body's pieces; mimeTypes gives each file field's type, in
// field order.
std::vector<BodyPiece> multipartBody(const std::vector<FormField>& fields, std::string_view boundary,
                                     const std::vector<std::string>& mimeTypes);

// The MIME type that the file's first bytes suggest.
std::string sniffMimeType(std::string_view firstBytes);

// Results of a post.
inline constexpr int delivered = 0;
inline constexpr int transportFailed = 2;  // connection, TLS, time-out, a file that vanished
inline constexpr int notAccepted = 3;      // a reply other than exactly "OK"

// Posts the fields with that boundary (for a multipart body).  Each file is
// opened once, when the post begins, and sent as it measured then; one that
// cannot be opened, is no regular file (a named pipe is not waited on) or is
// larger than maxAttachmentSize goes as an empty part.
int postForm(const Settings& settings, const std::vector<FormField>& fields, const std::string& boundary);

// Posts the report with a new boundary.
int sendReport(const Settings& settings, const ReportInfo& report, const UserInput& input);

}  // namespace qlp

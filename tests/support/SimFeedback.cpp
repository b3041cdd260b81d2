/*
 * Runs the feedback simulator and reads back what was posted to it. Queries and the choice of
 * reply go through the control port learnt at the start; requests and forms fetch the same record
 * list, one as raw requests, the other as decoded form fields.
 */
#include "support/SimFeedback.hpp"

#include <nlohmann/json.hpp>

#include "base/Base64.hpp"

namespace testsupport {

SimFeedback::SimFeedback() {
  const auto portFile = dir_ / "ports";
  const auto log = dir_ / "feedback_sim.log";
  process_ = startSim({"python3", (sourceDir() / "tests/sim/feedback_sim.py").string(), "--port-file",
                       portFile.string(), "--log", log.string()},
                      portFile, log, port_, controlPort_);
}

SimFeedback::~SimFeedback() = default;

std::string SimFeedback::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string SimFeedback::control(const std::string& method, const std::string& path, const std::string& body) const {
  return simControl("127.0.0.1", controlPort_, method, path, body);
}

std::vector<SimRequest> SimFeedback::requests() const { return parseSimRequests(control("GET", "/requests")); }

std::vector<std::optional<std::vector<SimFormField>>> SimFeedback::forms() const {
  std::vector<std::optional<std::vector<SimFormField>>> out;
  for (const auto& record : nlohmann::json::parse(control("GET", "/requests"))) {
    // A request without a form still adds an empty optional, so the indexes match those of
    // requests(); a form with no fields gives an empty vector instead. contains comes first
    // because [] on a const object requires the key.
    if (!record.contains("form") || record["form"].is_null()) {
      out.emplace_back();
      continue;
    }
    std::vector<SimFormField> fields;
    for (const auto& f : record["form"]) {
      SimFormField field;
      field.name = f["name"].get<std::string>();
      // The key must be present, with null when the field carried no file name.
      if (!f["filename"].is_null()) field.filename = f["filename"].get<std::string>();
      if (!f["content_type"].is_null()) field.contentType = f["content_type"].get<std::string>();
      field.value = base::base64Decode(f["value_b64"].get<std::string>()).value_or("");
      fields.push_back(std::move(field));
    }
    out.emplace_back(std::move(fields));
  }
  return out;
}

void SimFeedback::setReply(const std::string& kind) {
  // Built as a JSON object so that quotes in kind are escaped.
  control("POST", "/state", nlohmann::json{{"reply", kind}}.dump());
}

}  // namespace testsupport

/*
 * Checks the registration of a device with the store service from the JSON upwards. The first
 * tests call the writers, readers and key lookup directly with fixed values; the SimRegister tests
 * then send the whole request to a simulated service through run(). A device record and the app
 * state go into the request body, and the reply comes back as a success with linked devices or a
 * failure with a code and messages. Objects whose fields are wrong become plain failures, while a
 * reply of the wrong overall shape throws ReplyFormatError.
 */
#include "libdzb/Deskra/Register.hpp"

#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "base/Redact.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "StoreFixture.hpp"

namespace {

using namespace dzb;

// The whole text is compared, so the writer must keep its key order (alphabetical) and write a
// missing optional as null instead of leaving the key out.
TEST(RegisterJson, DeviceRecordAndRequest) {
  // The fields are filled by position: MAC, serial, name, store version, XWS version, SNMP id,
  // family. This order differs from the JSON's, so the distinct values in the full record below
  // show whether two were swapped.
  const MFPRegistrationInfo empty{"00:11", "S1", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(base::writeJson(registrationInfoToJson(empty)),
            R"({"bazar_ver":null,"device_name":"","family":null,"mac_addr":"00:11","serial":"S1","snmp_id":null,"xws_ver":null})");
  const MFPRegistrationInfo full{"m", "s", "n\"", "2.1", "2.0.1", "1.2", "Orvo"};
  EXPECT_EQ(base::writeJson(registrationInfoToJson(full)),
            R"({"bazar_ver":"2.1","device_name":"n\"","family":"Orvo","mac_addr":"m","serial":"s","snmp_id":"1.2","xws_ver":"2.0.1"})");

  // With nothing set, clean_install is null and not false: unknown and "no" are different answers
  // in the request.
  EXPECT_EQ(base::writeJson(registrationToJson({})),
            R"({"admin_email":null,"clean_install":null,"mfps":[],"site_url":null})");
  // The full record goes first and the empty one last, so the start and end of the text together
  // show that the device order is kept.
  const MFPRegistration two{{full, empty}, "https://eu.example", "a@b.example", false};
  const std::string text = base::writeJson(registrationToJson(two));
  EXPECT_TRUE(text.starts_with(R"({"admin_email":"a@b.example","clean_install":false,"mfps":[{"bazar_ver":"2.1")")) << text;
  EXPECT_TRUE(text.ends_with(R"("xws_ver":null}],"site_url":"https://eu.example"})")) << text;
}

// The reader has two ways to fail: an object with a missing or mistyped field returns an error
// text, while a value that is no object throws.
TEST(RegisterJson, EntryReader) {
  using base::Json;
  // An empty serial is accepted as a value, and the unknown key x is ignored.
  EXPECT_EQ(mfpRegFromJson(Json::parse(R"({"mac_addr":"m","serial":"","dzb_key":"k","x":1})")), (MFPReg{"m", "", "k"}));
  // Each row pairs an entry with a piece its error text must contain. Key names are
  // case-sensitive, and neither null nor a number is converted to a string.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {R"({"mac_addr":"m","serial":"s"})", "dzb_key"},
      {R"({"serial":"s"})", "mac_addr"},
      {R"({"MAC_ADDR":"m","serial":"s","dzb_key":"k"})", "mac_addr"},
      {R"({"mac_addr":"m","serial":null,"dzb_key":"k"})", "String"},
      {R"({"mac_addr":"m","serial":5,"dzb_key":"k"})", "String"},
  };
  for (const auto& [entry, reason] : failures) {
    const auto r = mfpRegFromJson(Json::parse(entry));
    ASSERT_FALSE(r) << entry;
    EXPECT_NE(r.error().find(reason), std::string::npos) << r.error();
  }
  // The key dzb_key is missing here too, but mac_addr is the one reported.
  EXPECT_EQ(mfpRegFromJson(Json::parse(R"({"serial":"s"})")).error(), R"(key "mac_addr" not present)");
  EXPECT_THROW(mfpRegFromJson(Json("s")), ReplyFormatError);
  EXPECT_THROW(mfpRegFromJson(Json::array()), ReplyFormatError);
}

TEST(RegisterJson, ReplyReader) {
  const MFPRegResult none = MFPRegFailure{};
  // Fractional error ids are rounded down (7.9 gives 7, -0.5 gives -1) and large ones are held at
  // the top of a 32-bit int, 2147483647. An error object with a missing or mistyped part gives the
  // default failure with code 0, not a half-filled one. A null error is a failure even beside an
  // mfps list, and one incomplete entry spoils the whole list. Text that is not JSON also ends
  // here without an exception.
  const std::vector<std::pair<std::string, MFPRegResult>> cases = {
      {R"({"error": null, "mfps": []})", none},
      {R"({"error": {"id": 7.9, "message": {}}})", MFPRegFailure{7, {}}},
      {R"({"error": {"id": -0.5, "message": {"b": "2", "a": "1"}}, "mfps": []})", MFPRegFailure{-1, {{"a", "1"}, {"b", "2"}}}},
      {R"({"error": {"id": 1e12, "message": {}}})", MFPRegFailure{2147483647, {}}},
      {R"({"error": {"id": "7", "message": {}}})", none},
      {R"({"error": {"id": 7, "message": {"a": 1}}})", none},
      {R"({"error": {"id": 7}})", none},
      {R"({"mfps": []})", MFPRegSuccess{}},
      {R"({"mfps": [{"mac_addr":"m1","serial":"s1","dzb_key":"k1"},{"mac_addr":"m2","serial":"s2","dzb_key":"k2"}]})",
       MFPRegSuccess{{{"m1", "s1", "k1"}, {"m2", "s2", "k2"}}}},
      {R"({"mfps": [{"mac_addr":"m1","serial":"s1"}]})", none},
      {R"({"mfps": {}})", none},
      {R"({})", none},
      {"", none},
      {"<html><body>500</body></html>", none},
      {"\"text\"", none},
      {"null", none},
      {"42", none},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(readRegistrationReply(body), expected) << body;
  // Arrays at the top, and list entries that are not objects, throw, unlike the bare string,
  // number and null in the table above.
  EXPECT_THROW(readRegistrationReply("[]"), ReplyFormatError);
  EXPECT_THROW(readRegistrationReply(R"({"mfps": ["x"]})"), ReplyFormatError);
  EXPECT_THROW(readRegistrationReply(R"({"mfps": [[]]})"), ReplyFormatError);
}

TEST(RegisterJson, TextFormsMaskTheKey) {
  EXPECT_EQ(base::show(MFPRegResult(MFPRegFailure{})), "MFPRegFailure {errorCode = 0, errors = fromList []}");
  // Messages are shown sorted by key, so "a" comes before "b" although it was given second. A
  // character outside ASCII is written as its decimal code: é is U+00E9, which is 233.
  EXPECT_EQ(base::show(MFPRegResult(MFPRegFailure{-3, {{"b", "x\"y"}, {"a", "é"}}})),
            R"(MFPRegFailure {errorCode = -3, errors = fromList [("a","\233"),("b","x\"y")]})");
  // The mask has no quotes and the same length for both keys, so the text tells nothing about the
  // key behind it.
  EXPECT_EQ(base::show(MFPRegResult(MFPRegSuccess{{{"m", "s", "secret"}, {"m2", "s2", "k"}}})),
            R"(MFPRegSuccess {linkedMFPs = [MFPReg {macAdd = "m", serial = "s", dzbKey = ***},MFPReg {macAdd = "m2", serial = "s2", dzbKey = ***}]})");
}

TEST(RegisterJson, FindStoreKey) {
  // For "aa:bb" and "S1" the first entry fails on the serial and the second on the MAC. The third
  // matches on both and wins over the fourth, which matches as well.
  const MFPRegResult r = MFPRegSuccess{{{"aa:bb", "S2", "wrong"}, {"aa:cc", "S1", "wrong"}, {"aa:bb", "S1", "a\"b"},
                                         {"aa:bb", "S1", "second"}}};
  // The key comes back as a quoted string with its inner quotes escaped, not as the bare text.
  EXPECT_EQ(findStoreKey(r, "aa:bb", "S1"), R"("a\"b")");
  EXPECT_EQ(findStoreKey(MFPRegSuccess{{{"m", "s", "abc"}}}, "m", "s"), "\"abc\"");
  // MAC addresses are compared as text: another letter case or separator is another device.
  EXPECT_EQ(findStoreKey(r, "AA:BB", "S1"), std::nullopt);
  EXPECT_EQ(findStoreKey(r, "aa-bb", "S1"), std::nullopt);
  EXPECT_EQ(findStoreKey(MFPRegSuccess{}, "m", "s"), std::nullopt);
  EXPECT_EQ(findStoreKey(MFPRegFailure{}, "m", "s"), std::nullopt);
}

// The first ten dot-separated parts are dropped and the rest is returned as it stands. An id of
// ten parts or fewer gives an empty string, and an empty part after the tenth is kept, as in
// "1.2..3".
TEST(RegisterJson, SnmpTail) {
  EXPECT_EQ(snmpIdTail("a.b.c.d.e.f.g.h.i.j.k.l"), "k.l");
  EXPECT_EQ(snmpIdTail("1.3.6.1.4.1.1347.43.5.1"), "");
  EXPECT_EQ(snmpIdTail(""), "");
  EXPECT_EQ(snmpIdTail("1.3.6.1.4.1.1347.43.5.1.1.2..3"), "1.2..3");
}

// A device in which only the XWS support varies. Its SNMP id has thirteen parts, so the record
// made from it carries the last three, "1.1.12".
zell::MFPDevice device(zell::XWSSupport xws) {
  return zell::MFPDevice{.mfpName = "MFP One",
                         .mfpFamily = zell::MFPFamily::OrvoSBK_2nd,
                         .snmpId = "1.3.6.1.4.1.1347.43.5.1.1.1.12",
                         .address = "10.0.0.5",
                         .mac = std::string("00:c0:ee:01:02:03"),
                         .color = {},
                         .comm = zell::Comm{true, true, 443, zell::SSLSupport::SSLAndPlain},
                         .fvs = {},
                         .cardReaders = {},
                         .xwsVersion = std::move(xws),
                         .modelFeatures = {}};
}

TEST(RegisterJson, DeviceRecordFromTheMfp) {
  const auto v20 = registrationInfoFor(device(zell::XWSv20{{2, 0, 1}}), "SER1", std::string("3.4"));
  EXPECT_EQ(v20, (MFPRegistrationInfo{"00:c0:ee:01:02:03", "SER1", "MFP One", "3.4", "2.0.1", "1.1.12", "OrvoSBK_2nd"}));
  // XWS 1.1 and 2.0 are reported as dotted versions, but 1.2 gives none even though it carries
  // numbers.
  EXPECT_EQ(registrationInfoFor(device(zell::XWSv11{{1, 1, 0}}), "S", std::nullopt).infoXwsVersion, "1.1.0");
  EXPECT_EQ(registrationInfoFor(device(zell::XWSv12{{1, 2, 0}}), "S", std::nullopt).infoXwsVersion, std::nullopt);
  EXPECT_EQ(registrationInfoFor(device(zell::XWSEnableViaControl{}), "S", std::nullopt).infoXwsVersion, std::nullopt);
  EXPECT_EQ(registrationInfoFor(device(zell::XWSvUnknown{"9"}), "S", std::nullopt).infoStoreVersion, std::nullopt);
}

class SimRegister : public dzbtest::SimStoreFixture {
 protected:
  static constexpr const char* path = "/api-1/installer/register-mfps";
  // The arguments are fixed, so a test steers the outcome through the app state and the simulated
  // service before calling this.
  MFPRegResult run() {
    return registerMfps(state, device(zell::XWSv20{{2, 0, 1}}), "SER1", "admin@example.com", "1.10.2", std::string("3.4"));
  }
};

TEST_F(SimRegister, LinksTheMfpAndFindsItsKey) {
  base::ScopedLogCapture log;
  // The key contains quotes to follow the escaping all the way: plain in the parsed result,
  // escaped again by findStoreKey.
  sim.setState(R"({"store_keys": {"SER1": "key-\"1\""}})");
  state.update([](InstallerAppState& s) { s.cleanInstall = true; });
  const MFPRegResult result = run();
  EXPECT_EQ(result, MFPRegResult(MFPRegSuccess{{{"00:c0:ee:01:02:03", "SER1", "key-\"1\""}}}));
  EXPECT_EQ(findStoreKey(result, "00:c0:ee:01:02:03", "SER1"), R"("key-\"1\"")");

  const auto seen = sim.requestsTo(path);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen[0].header("User-Agent"), "deskra-bazaro-installer/1.10.2");
  const auto body = base::Json::parse(seen[0].body);
  // No site has been selected in the app state, so the request says null and the production
  // address is used.
  EXPECT_EQ(body["site_url"], nullptr);
  EXPECT_EQ(body["clean_install"], true);
  EXPECT_EQ(body["admin_email"], "admin@example.com");
  EXPECT_EQ(body["mfps"][0]["snmp_id"], "1.1.12");

  const auto lines = log.messages("Deskra.Register");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Registering MFP SER1 to admin@example.com");
  // The request is logged exactly as it was sent; the store key first appears in the reply, where
  // the log masks it.
  EXPECT_EQ(lines[1], "Request for registration is " + seen[0].body);
  EXPECT_EQ(lines[2],
            R"(Response from service: 200 MFPRegSuccess {linkedMFPs = [MFPReg {macAdd = "00:c0:ee:01:02:03", serial = "SER1", dzbKey = ***}]})");
}

TEST_F(SimRegister, FailureFormsAndUnreadableReplies) {
  sim.setState(R"({"register_error": {"id": 12, "message": {"admin_email": "unknown account"}}})");
  EXPECT_EQ(run(), MFPRegResult(MFPRegFailure{12, {{"admin_email", "unknown account"}}}));
  // An empty reply and a proxy's HTML page both end as the default failure, so the caller gets a
  // result and not an exception.
  sim.script(R"({"path": "/api-1/installer/register-mfps", "status": 200, "body": ""})");
  EXPECT_EQ(run(), MFPRegResult(MFPRegFailure{}));
  sim.script(R"({"path": "/api-1/installer/register-mfps", "status": 502, "body": "<html>proxy error</html>"})");
  EXPECT_EQ(run(), MFPRegResult(MFPRegFailure{}));
  sim.script(R"({"path": "/api-1/installer/register-mfps", "body": "[{\"mfps\": []}]"})");
  EXPECT_THROW(run(), ReplyFormatError);
  // A broken connection is not turned into an MFPRegFailure; callers of registerMfps must be ready
  // for this exception as well.
  sim.script(R"({"path": "/api-1/installer/register-mfps", "reset": true})");
  EXPECT_THROW(run(), zell::http::HttpClientError);
}

TEST_F(SimRegister, SelectedSiteIsSentAndUsed) {
  // The trailing slash is kept when the path is appended, which gives the double slash in the
  // scripted path. The same unchanged address is sent as site_url.
  state.update([&](InstallerAppState& s) { s.localServer = sim.baseUrl() + "/"; });
  sim.script(R"({"path": "//api-1/installer/register-mfps", "body": "{\"mfps\": []}"})");
  EXPECT_EQ(run(), MFPRegResult(MFPRegSuccess{}));
  const auto seen = sim.requestsTo("//api-1/installer/register-mfps");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(base::Json::parse(seen[0].body)["site_url"], sim.baseUrl() + "/");
}

}  // namespace

namespace {
// This masking works on raw JSON text, apart from the typed text forms tested above, and leaves
// the serial readable.
TEST(RegisterJson, LoggedRepliesMaskStoreKeys) {
  EXPECT_EQ(base::redactSecrets(R"({"mfps":[{"dzb_key":"abc","serial":"s"}]})"),
            R"({"mfps":[{"dzb_key":"***","serial":"s"}]})");
}
}  // namespace

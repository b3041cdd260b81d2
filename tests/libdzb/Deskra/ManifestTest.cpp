/*
 * Checks how decodeManifest reads the two kinds of document, an Info and a Manifest, and how the
 * result is shown and accessed. Both kinds share one result type, so an accessor for a field of
 * the other kind throws. Most reading rules sit in one table of small documents, built by changing
 * a single member of minimalManifest so that a refusal can be put down to that member. Further
 * tests cover the exact shown text and what null, empty and absent optional members turn into.
 */
#include "libdzb/Deskra/Manifest.hpp"

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "base/Show.hpp"

namespace dzb {
namespace {

using nlohmann::json;

// Holds just the members a manifest cannot do without. The helpers below start from it, so it must
// itself be accepted.
const std::string minimalManifest = R"({"files":["a.js"],"dirs":[],"installer":{"sites":[]}})";
const std::string info = R"({"name":"a","description":"b","version":"1.0","build":"7","developer_link":"c","developer":"d"})";

TEST(Manifest, DecodesBothDocumentsAndShowsThem) {
  const auto i = decodeManifest(info);
  // Ends the test if decoding failed, since the next lines dereference the optional.
  ASSERT_TRUE(i);
  EXPECT_EQ(base::show(*i), R"(Info {name = "a", description = "b", version = "1.0", build = "7", developerLink = "c", developer = "d"})");
  EXPECT_EQ(version(*i), "1.0");
  // At precedence 11, that of a function argument, the record is put in parentheses. The last
  // argument is text to follow it, so the result ends in ")!".
  EXPECT_EQ(showsManifest(11, *i, "!").front(), '(');
  EXPECT_EQ(showsManifest(11, *i, "!").substr(showsManifest(11, *i, "!").size() - 2), ")!");

  const auto m = decodeManifest(minimalManifest);
  ASSERT_TRUE(m);
  // Optional members that are absent show as Nothing, and "files" appears under the name appfiles.
  EXPECT_EQ(base::show(*m),
            R"(Manifest {appfiles = ["a.js"], dirs = [], updaterFiles = Nothing, updaterStart = Nothing, )"
            R"(interactive = Nothing, config = Nothing, icon = Nothing, bundles = Nothing, installer = Installer {sites = []}})");

  // Sets every optional member and adds an unknown one, "extra", which is ignored. One certificate
  // has a null path and one bundle has no server, so both the present and the absent form are
  // shown.
  const auto full = decodeManifest(R"({"files":[],"dirs":["d"],"updater_files":["u"],"updater_start":"s",
      "interactive":"i","config":"c","icon":"x.png","extra":5,
      "xws_bundles":[{"file":"b1.zip","server":"https://s\"1"},{"file":"b2.zip"}],
      "installer":{"sites":[{"names":["n"],"display":true,"certs":[{"serial":"0A","cert":null,"active":false},
                                                                     {"serial":"0B","cert":"c.pem","active":true}]}]}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(bundles(*full)->size(), 2u);
  EXPECT_EQ(installer(*full).sites.at(0).certs.at(1), (Cert{"0B", "c.pem", true}));
  // The shown order is fixed by the type and not by the document: certs comes before display
  // although the document has them the other way round. The quote inside the server address is
  // escaped.
  EXPECT_EQ(base::show(*full),
            R"(Manifest {appfiles = [], dirs = ["d"], updaterFiles = Just ["u"], updaterStart = Just "s", )"
            R"(interactive = Just "i", config = Just "c", icon = Just "x.png", )"
            R"(bundles = Just [TOXwsBundle {fileName = "b1.zip", server = Just "https://s\"1"},TOXwsBundle {fileName = "b2.zip", server = Nothing}], )"
            R"(installer = Installer {sites = [Site {names = ["n"], certs = [Cert {serial = "0A", certPath = Nothing, active = False},)"
            R"(Cert {serial = "0B", certPath = Just "c.pem", active = True}], display = True}]}})");
}

TEST(Manifest, AccessorOfTheOtherFormNamesTheField) {
  const auto m = *decodeManifest(minimalManifest);
  const auto i = *decodeManifest(info);
  // Written out instead of using EXPECT_THROW, because the field name and message of the exception
  // are checked too.
  try {
    version(m);
    ADD_FAILURE();
  } catch (const base::FieldAccessError& e) {
    EXPECT_EQ(e.field(), "version");
    EXPECT_STREQ(e.what(), "No match in record selector version");
  }
  EXPECT_THROW(dirs(i), base::FieldAccessError);
  EXPECT_THROW(installer(i), base::FieldAccessError);
  EXPECT_THROW(name(m), base::FieldAccessError);
}

// The manifest with one member replaced (or removed when value is empty).
std::string manifestWith(const std::string& key, const std::string& value) {
  // Parses a new copy for each call, so changes do not add up between cases.
  auto j = json::parse(minimalManifest);
  // An empty value is free to mean removal because it is not valid JSON; an empty JSON string
  // would be passed as two quote characters.
  if (value.empty()) j.erase(key);
  else j[key] = json::parse(value);
  return j.dump();
}

// Wraps the text as the only certificate of a single site. It goes in as raw JSON, so a case can
// also pass something that is no object, such as null.
std::string withCert(const std::string& cert) {
  return manifestWith("installer", R"({"sites":[{"names":[],"display":false,"certs":[)" + cert + "]}]}");
}

TEST(Manifest, ReadingTable) {
  struct Case { std::string name, document; bool accepted; };
  // The mere presence of "name", even null, makes the document an Info; without it the document is
  // read as a manifest and needs files. Null is accepted for optional members such as icon and
  // xws_bundles but refused for required ones. Types are not converted, so the number 1 is no
  // boolean and 12 is no path. Around the document, whitespace may include \v and \f, which JSON
  // itself does not allow, while any other trailing text is refused.
  const Case cases[] = {
      {"name null is Info and fails", R"({"name":null,"files":[],"dirs":[],"installer":{"sites":[]}})", false},
      {"name wins over manifest members", R"({"name":"a","description":"b","version":"1","build":"2",)"
                                          R"("developer_link":"c","developer":"d","files":[],"dirs":[],"installer":{}})", true},
      {"info members without name is a manifest without files",
       R"({"description":"b","version":"1","build":"2","developer_link":"c","developer":"d"})", false},
      {"version a number", R"({"name":"a","description":"b","version":3,"build":"2","developer_link":"c","developer":"d"})", false},
      {"xws_bundles null", manifestWith("xws_bundles", "null"), true},
      {"xws_bundles empty", manifestWith("xws_bundles", "[]"), true},
      {"xws_bundles element a string", manifestWith("xws_bundles", R"(["b.zip"])"), false},
      {"xws_bundles element null", manifestWith("xws_bundles", "[null]"), false},
      {"bundle file a number", manifestWith("xws_bundles", R"([{"file":7}])"), false},
      {"bundle server empty", manifestWith("xws_bundles", R"([{"file":"f","server":""}])"), true},
      {"bundle server a number", manifestWith("xws_bundles", R"([{"file":"f","server":1}])"), false},
      {"installer null", manifestWith("installer", "null"), false},
      {"installer missing", manifestWith("installer", ""), false},
      {"installer a string", manifestWith("installer", R"("x")"), false},
      {"sites null", manifestWith("installer", R"({"sites":null})"), false},
      {"sites element a number", manifestWith("installer", R"({"sites":[3]})"), false},
      {"site without certs", manifestWith("installer", R"({"sites":[{"names":[],"display":true}]})"), false},
      {"certs null", manifestWith("installer", R"({"sites":[{"names":[],"certs":null,"display":true}]})"), false},
      {"names a string", manifestWith("installer", R"({"sites":[{"names":"n","certs":[],"display":true}]})"), false},
      {"names with a number", manifestWith("installer", R"({"sites":[{"names":["n",2],"certs":[],"display":true}]})"), false},
      {"display the number 1", manifestWith("installer", R"({"sites":[{"names":[],"certs":[],"display":1}]})"), false},
      {"cert without cert member", withCert(R"({"serial":"1","active":true})"), true},
      {"cert empty path", withCert(R"({"serial":"1","cert":"","active":true})"), true},
      {"cert path a number", withCert(R"({"serial":"1","cert":12,"active":true})"), false},
      {"serial a number", withCert(R"({"serial":1,"active":true})"), false},
      {"active a string", withCert(R"({"serial":"1","active":"true"})"), false},
      {"cert element null", withCert("null"), false},
      {"dirs null", manifestWith("dirs", "null"), false},
      {"files missing", manifestWith("files", ""), false},
      {"updater_start a number", manifestWith("updater_start", "1"), false},
      {"icon null", manifestWith("icon", "null"), true},
      {"top-level array", "[]", false},
      {"top-level string", R"("x")", false},
      {"empty input", "", false},
      {"trailing character", minimalManifest + "x", false},
      {"second value", minimalManifest + "{}", false},
      {"surrounding whitespace", " \t\r\n\v\f" + minimalManifest + " \n\v\f\r\t ", true},
  };
  // The case name and document are printed with a failure, and the loop goes on, so one run lists
  // all the rows that differ.
  for (const auto& c : cases) EXPECT_EQ(decodeManifest(c.document).has_value(), c.accepted) << c.name << ": " << c.document;
}

// Separates absent from empty: null bundles read as no value, [] as a present but empty list, and
// a server of "" as a present empty string.
TEST(Manifest, OptionalFieldsReadAsDocumented) {
  EXPECT_FALSE(bundles(*decodeManifest(manifestWith("xws_bundles", "null"))));
  EXPECT_EQ(bundles(*decodeManifest(manifestWith("xws_bundles", "[]"))), std::vector<TOXwsBundle>{});
  EXPECT_EQ(bundles(*decodeManifest(manifestWith("xws_bundles", R"([{"file":"f","server":""}])")))->at(0).server,
            std::optional<std::string>(""));
  // Calls the certificate reader directly. Member order does not matter, the unknown "x" is
  // ignored and a null path becomes nullopt.
  EXPECT_EQ(readCert(json::parse(R"({"active":false,"serial":"9","cert":null,"x":1})")), (Cert{"9", std::nullopt, false}));
  EXPECT_EQ(base::show(Installer{}), "Installer {sites = []}");
}

}  // namespace
}  // namespace dzb

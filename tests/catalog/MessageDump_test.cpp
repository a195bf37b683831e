// Dumps of messages: what they show, what they never show, and cyclic graphs.
#include "catalog/MessageDump.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog/CatalogueLoader.h"
#include "catalog/ObjMgr.h"
#include "runtime/Log.h"

namespace lk {
namespace {

// Ends each line with a newline, the last one too, so an expected text such as "    id = 0\n" can
// match a line right to its end.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class DumpTest : public ::testing::Test {
 protected:
  // Loads the shipped catalogues and then a small one from text with the same loader, so that both
  // sets of types share one registry.
  void SetUp() override {
    CatalogueLoader loader(reg, CatalogueFiles({std::string(LK_ASSETS_DIR) + "/src"}));
    auto load = loader.Load({CatalogueModuleName("generic"), CatalogueModuleName("class_def"),
                             CatalogueModuleName("client_login")});
    ASSERT_TRUE(load.ok()) << load.error;
    // T_Note is used before it is defined, and PKG_Chat_Client_Said refers to itself; both resolve
    // within the text. The closing line counts 3 + 4 + 2 = 9 fields.
    auto extra = loader.LoadText(R"(catalogue dumptest "t"
message PKG_Client_Chat_Say 40001
  content String
  pin String secret
  note T_Note
message PKG_Chat_Client_Said 40002
  content String
  next Shared<PKG_Chat_Client_Said>
  notes List<T_Note>
  nums List<Int32>
record T_Note
  content String
  ratio Double
count types=3 messages=2 fields=9
)",
                                 "dumptest.cat");
    ASSERT_TRUE(extra.ok()) << extra.error;
  }
  MessagePtr make(const char* name) { return reg->find(name)->Create(); }
  std::shared_ptr<TypeRegistry> reg = std::make_shared<TypeRegistry>();
};

// Sets values in fields that hold credentials, at the root and in nested messages, and searches
// both dump forms for them. The search covers parts of the field names as well, so a field that
// prints its name with a masked value would also fail.
TEST_F(DumpTest, CredentialsAreNeverShown) {
  auto v = make("PKG_Client_Login_GetServerVersionInfo");
  (*v)["packageName"] = "com.a";
  (*v)["account"] = "bob";
  (*v)["password"] = "hunter2";
  auto fb = make("PKG_Client_Login_ClientVerificationFacebook");
  (*fb)["token"] = "EAAtoken";
  auto reset = make("PKG_Client_Login_ResetPassword");
  (*reset)["verifyCode"] = "4711";
  (*reset)["newPassword"] = "n3w";
  (*reset)["phone"] = "555";
  auto lobby = make("PKG_Login_Client_Auth_Success_Lobby");
  (*lobby)["lobbyToken"] = "LT";
  auto self = make("PKG_ClassDef_selfAccount");
  (*self)["nickname"] = "nick";
  (*lobby)["self"] = self;
  auto button = make("PKG_Login_Client_button_settings");
  (*button)["key"] = 77;
  (*button)["is_open"] = 1;
  (*lobby)["botton_configs"].append(button);
  // All four messages go through both dump functions, since each builds its own text and could
  // leak on its own.
  for (const MessagePtr& m : {v, fb, reset, lobby}) {
    for (const std::string& text : {Joined(MessageDumpLines(*m)), Joined(NetDumpLines(*m))}) {
      SCOPED_TRACE(text);
      for (const char* secret :
           {"hunter2", "EAAtoken", "4711", "n3w", "LT", "password", "token", "Code", "key ="})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
  }
  // The whole text is compared, so the password line must be gone without a gap, and type, which
  // was not set, must still print as 0.
  const std::string dump = Joined(MessageDumpLines(*v));
  EXPECT_EQ(dump,
            "PKG_Client_Login_GetServerVersionInfo\n"
            "  packageName = \"com.a\"\n"
            "  type = 0\n"
            "  account = \"bob\"\n");
  // Objects are numbered in the order met: the root is 1, self is #2 and the button #3. Each level
  // indents by two spaces.
  const std::string nested = Joined(MessageDumpLines(*lobby));
  EXPECT_NE(nested.find("  self = PKG_ClassDef_selfAccount #2\n    id = 0\n"), std::string::npos);
  EXPECT_NE(nested.find("    nickname = \"nick\"\n"), std::string::npos);
  EXPECT_EQ(nested.find("is_gift_money_password"), std::string::npos);
  // List entries are labelled from 1, although code indexes them from 0. is_open follows straight
  // after the heading, which shows that the key line was left out.
  EXPECT_NE(nested.find("  botton_configs = [1]\n    [1] = PKG_Login_Client_button_settings #3\n"
                        "      is_open = 1\n"),
            std::string::npos)
      << nested;
}

// Two rules at once: pin is hidden because the schema marks it secret, content because the dumped
// message is a client one. The second reaches into nested records, so note shows only its ratio,
// whereas the net dump of PKG_Chat_Client_Said below does print the content of a T_Note.
TEST_F(DumpTest, ContentOfClientMessagesAndSecretFieldsAreLeftOut) {
  auto say = make("PKG_Client_Chat_Say");
  (*say)["content"] = "my password is x";
  (*say)["pin"] = "1234";
  (*(*say)["note"].asMessage())["content"] = "inner";
  EXPECT_EQ(Joined(MessageDumpLines(*say)),
            "PKG_Client_Chat_Say\n  note = T_Note\n    ratio = 0\n");
  auto said = make("PKG_Chat_Client_Said");
  (*said)["content"] = "hello";
  EXPECT_NE(Joined(MessageDumpLines(*said)).find("content = \"hello\""), std::string::npos);
}

TEST_F(DumpTest, NetDumpFramesOneLinePerFieldAndCyclesEnd) {
  // The two messages point at each other, so both are created in one explicit graph.
  auto g = MessageGraph::Make();
  auto a = reg->find("PKG_Chat_Client_Said")->Create(g);
  auto b = reg->find("PKG_Chat_Client_Said")->Create(g);
  (*a)["content"] = "a\tb\n";
  (*a)["next"] = b;
  (*b)["next"] = a;
  (*b)["nums"].append(1).append(-2);
  auto note = (*b)["notes"].append();
  (*note.asMessage())["ratio"] = 0.25;
  const std::string bar(47, '|'), eq(47, '=');
  // Tabs and newlines inside a text are escaped, which keeps each field on one line with a tab
  // between name and value. The link from b back to a prints as a reference to #1, and that is
  // what ends the cycle. The T_Note has no number because it is a value inside its owner.
  EXPECT_EQ(Joined(NetDumpLines(*a)),
            eq + "\n" + bar + "\ntypeName:PKG_Chat_Client_Said\n" +
                "content\t\"a\\tb\\n\"\n"
                "next\tPKG_Chat_Client_Said #2{content=\"\", next=<ref #1 PKG_Chat_Client_Said>, "
                "notes=[T_Note{content=\"\", ratio=0.25}], nums=[1, -2]}\n"
                "notes\t[]\nnums\t[]\n" +
                bar + "\n" + eq + "\n");
  const std::string lines = Joined(MessageDumpLines(*a));
  EXPECT_NE(lines.find("    next = <ref #1 PKG_Chat_Client_Said>\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("    nums = [1, -2]\n"), std::string::npos);
}

TEST_F(DumpTest, LogMessageDumpPrintsEachLine) {
  std::vector<std::string> logged;
  // The sink holds a reference to the local vector, so it has to be taken off again before the
  // test returns.
  setLogSink([&](std::string_view l) { logged.emplace_back(l); });
  auto err = make("PKG_Generic_Error");
  (*err)["number"] = int64_t{-6};
  LogMessageDump(err);
  // A null message must log nothing: the expected list holds just the three lines of the first
  // call.
  LogMessageDump(nullptr);
  setLogSink(nullptr);
  EXPECT_EQ(logged,
            (std::vector<std::string>{"PKG_Generic_Error", "  number = -6", "  message = \"\""}));
}

}  // namespace
}  // namespace lk

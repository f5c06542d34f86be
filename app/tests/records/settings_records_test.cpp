/*
 * Checks how application settings are read from JSON, filled with defaults, written back and
 * separated from their secrets. Most tests are tables: read_back takes an input for one record
 * type, as raw text or as a parsed value, and run_cases compares the outcome with an expected
 * string, which is either an error message or "= " followed by the compact record. Records are
 * tried both as objects and as arrays of their fields in order. The later tests build settings
 * holding five secrets and follow them through writing, collecting, blanking and applying.
 */
#include <gtest/gtest.h>

#include "records/read_back_cases.hpp"

#include <string>
#include <utility>
#include <vector>

#include "records/settings_records.hpp"

namespace qr = quarrow::records;
using quarrow::test::Case;
using quarrow::test::Form;
using quarrow::test::read_back;
using quarrow::test::run_cases;

namespace {

// Spliced into larger texts as the value of cliPaths or as the first array element, so it must
// stay a complete JSON object.
const std::string kCli = R"({"codex":"auto","claude":"auto","gemini":"auto"})";

// The five required keys; `extra` goes after them.
std::string required_keys(const std::string& extra = "") {
  // `extra` lands directly before the closing brace, so it has to start with a comma; when empty,
  // it leaves the object valid. It may repeat a key already present, which is how the duplicate
  // cases are made.
  return R"({"cliPaths":)" + kCli +
         R"(,"projectRoot":"/p","maxTurnsPerAgent":50,"maxOutputCharsPerTurn":100000,"processTimeoutMs":300000)" +
         extra + "}";
}

// Leaves out the keys that have defaults, such as password and remoteShell, so a case that reads
// it also shows what fills them.
const std::string kConnection =
    R"({"id":"c1","name":"Box","host":"box","port":22,"username":"me","authMode":"agent","createdAt":"t1","updatedAt":"t2"})";

TEST(SettingsRecords, RequiredKeysOnlyWriteBackInOrderWithDefaults) {
  auto read = qr::deserialize_app_settings_from_json_text(required_keys());
  ASSERT_TRUE(read.ok()) << read.error();
  // The comparison is exact: two-space indentation, empty lists as [], no newline after the last
  // brace, and defaulted keys at their own place between the given ones. A new settings key has to
  // be added here in field order.
  const std::string expected = R"({
  "cliPaths": {
    "codex": "auto",
    "claude": "auto",
    "gemini": "auto"
  },
  "sshConnections": [],
  "customAgents": [],
  "customPrompts": [],
  "defaultNewWorkspaceCli": "codex",
  "projectRoot": "/p",
  "maxTurnsPerAgent": 50,
  "maxOutputCharsPerTurn": 100000,
  "modelChatContextTurnLimit": 4,
  "processTimeoutMs": 300000,
  "externalLinkBrowser": "default",
  "notifyOnTerminalCompletion": false,
  "notificationConfig": {
    "notifyOnCompletion": false,
    "webhookUrl": "",
    "webhookEnabled": false,
    "smtpEnabled": false,
    "smtpHost": "smtp.example.com",
    "smtpPort": 587,
    "smtpUsername": "",
    "smtpPassword": "",
    "smtpFrom": "",
    "emailRecipients": []
  },
  "updateConfig": {
    "autoCheckForUpdates": true,
    "notifyOnUpdateAvailable": false
  },
  "openaiCompatibleProviders": [],
  "claudeProviders": [],
  "geminiProviders": []
})";
  EXPECT_EQ(qr::settings_file_text(*read), expected);
  // A missing notificationConfig takes this function's value, with the host smtp.example.com. An
  // object that is present but empty fills its keys one by one and gets an empty host, as the
  // NestedRecords cases show.
  EXPECT_EQ(read->notification_config, qr::default_notification_config());
  auto again = qr::deserialize_app_settings_from_json_text(expected);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *read);
}

TEST(SettingsRecords, ObjectFormErrors) {
  // Held as a function pointer so that a table can name, case by case, the record type to read.
  auto S = &read_back<qr::AppSettings>;
  // A bad value is reported before a missing key: -1 for maxTurnsPerAgent wins although two later
  // required keys are absent. Of several missing keys the first in field order is named. Key names
  // are case-sensitive, so ProjectRoot does not supply projectRoot. A repeated key is an error in
  // text form; in value form the later one wins, so the second cliPaths fails for being the string
  // "auto". Defaulted keys such as updateConfig may be left out but not be null.
  run_cases({
      {S, Form::Text, "{}", "missing field `cliPaths`"},
      {S, Form::Text, R"({"cliPaths":)" + kCli + R"(,"maxTurnsPerAgent":1,"maxOutputCharsPerTurn":1})",
       "missing field `projectRoot`"},
      {S, Form::Text, required_keys(R"(,"externalLinkBrowser":null)"),
       "invalid type: null, expected a string"},
      {S, Form::Text, R"({"cliPaths":)" + kCli + R"(,"projectRoot":"/p","maxTurnsPerAgent":-1})",
       "invalid value: integer `-1`, expected usize"},
      {S, Form::Value, R"({"cliPaths":)" + kCli + R"(,"projectRoot":"/p","maxTurnsPerAgent":50.5})",
       "invalid type: floating point `50.5`, expected usize"},
      {S, Form::Text,
       R"({"cliPaths":)" + kCli +
           R"(,"projectRoot":"/p","maxTurnsPerAgent":0,"maxOutputCharsPerTurn":1,"processTimeoutMs":"300000"})",
       "invalid type: string \"300000\", expected u64"},
      {S, Form::Text, required_keys(R"(,"projectRoot":"/p")"), "duplicate field `projectRoot`"},
      {S, Form::Text,
       R"({"cliPaths":)" + kCli +
           R"(,"ProjectRoot":"/p","maxTurnsPerAgent":50,"maxOutputCharsPerTurn":1,"processTimeoutMs":1})",
       "missing field `projectRoot`"},
      {S, Form::Text, required_keys(R"(,"updateConfig":null)"),
       "invalid type: null, expected struct UpdateConfig"},
      {S, Form::Text, required_keys(R"(,"updateConfig":[true,true,true])"), "trailing characters"},
      {S, Form::Value, required_keys(R"(,"sshConnections":null)"), "invalid type: null, expected a sequence"},
      {S, Form::Text, required_keys(R"(,"sshConnections":[)" + kConnection + R"(,{"id":"x"}])"),
       "missing field `name`"},
      {S, Form::Value, required_keys(R"(,"cliPaths":"auto")"),
       "invalid type: string \"auto\", expected struct CliPaths"},
      {S, Form::Value, "\"settings\"", "invalid type: string \"settings\", expected struct AppSettings"},
      {S, Form::Text, required_keys() + " {}", "trailing characters"},
  });
}

TEST(SettingsRecords, ObjectFormReads) {
  // The parsed form of a command argument keeps the later of two equal keys.
  auto dup = read_back<qr::AppSettings>(required_keys(R"(,"projectRoot":"/q")"), Form::Value);
  EXPECT_NE(dup.find(R"("projectRoot":"/q")"), std::string::npos) << dup;
  // Neither added key matches a field: futureKey is unknown and MaxTurnsPerAgent differs in case,
  // so both are skipped and the limit stays 50. Unknown data is therefore not kept for writing
  // back.
  auto future =
      read_back<qr::AppSettings>(required_keys(R"(,"futureKey":{"a":[1]},"MaxTurnsPerAgent":3)"), Form::Text);
  EXPECT_EQ(future, read_back<qr::AppSettings>(required_keys(), Form::Text));
  EXPECT_EQ(future.find("futureKey"), std::string::npos);
}

TEST(SettingsRecords, ArrayFormOfTheSettings) {
  auto S = &read_back<qr::AppSettings>;
  // Fills the first six slots, up to projectRoot, and stays unclosed so that each case adds its
  // own tail and bracket.
  const std::string head = "[" + kCli + R"(,[],[],[],"auto","/p")";
  // Ten elements are the shortest array that reads, because processTimeoutMs in the tenth place is
  // the last required field; the seven after it take defaults. The 5, 6, 7 and 8 become
  // maxTurnsPerAgent, maxOutputCharsPerTurn, modelChatContextTurnLimit and processTimeoutMs.
  const std::string ten = head + R"(,5,6,7,8])";
  // The length in a short-array error is the zero-based position of the first required slot left
  // unfilled, not the number of elements given. With cliPaths alone, slots 1 to 4 have defaults
  // and projectRoot at 5 is reported. With `,5,6` the array holds eight; slot 8 has a default, so
  // the message says 9. An overlong array is counted in full in value form (6 + 12 = 18 against 17
  // fields), while text form gives "trailing characters".
  run_cases({
      {S, Form::Value, "[]", "invalid length 0, expected struct AppSettings with 17 elements"},
      {S, Form::Value, "[" + kCli + "]", "invalid length 5, expected struct AppSettings with 17 elements"},
      {S, Form::Value, head + "]", "invalid length 6, expected struct AppSettings with 17 elements"},
      {S, Form::Value, head + ",5]", "invalid length 7, expected struct AppSettings with 17 elements"},
      {S, Form::Value, head + ",5,6]", "invalid length 9, expected struct AppSettings with 17 elements"},
      {S, Form::Value, head + ",5,6,7]", "invalid length 9, expected struct AppSettings with 17 elements"},
      {S, Form::Text, head + ",5,6,7]", "invalid length 9, expected struct AppSettings with 17 elements"},
      {S, Form::Value, ten,
       "= "
       R"({"cliPaths":{"codex":"auto","claude":"auto","gemini":"auto"},"sshConnections":[],"customAgents":[],)"
       R"("customPrompts":[],"defaultNewWorkspaceCli":"auto","projectRoot":"/p","maxTurnsPerAgent":5,)"
       R"("maxOutputCharsPerTurn":6,"modelChatContextTurnLimit":7,"processTimeoutMs":8,"externalLinkBrowser":"default",)"
       R"("notifyOnTerminalCompletion":false,"notificationConfig":{"notifyOnCompletion":false,"webhookUrl":"",)"
       R"("webhookEnabled":false,"smtpEnabled":false,"smtpHost":"smtp.example.com","smtpPort":587,"smtpUsername":"",)"
       R"("smtpPassword":"","smtpFrom":"","emailRecipients":[]},"updateConfig":{"autoCheckForUpdates":true,)"
       R"("notifyOnUpdateAvailable":false},"openaiCompatibleProviders":[],"claudeProviders":[],"geminiProviders":[]})"},
      {S, Form::Value, head + R"(,5,6,7,8,"b",true,{},[],[],[],[],null])",
       "invalid length 18, expected fewer elements in array"},
      {S, Form::Text, head + R"(,5,6,7,8,"b",true,{},[],[],[],[],null])", "trailing characters"},
      {S, Form::Value, head + R"(,-5,6,7,8])", "invalid value: integer `-5`, expected usize"},
      {S, Form::Value, head + R"(,2.5,6,7,8])", "invalid type: floating point `2.5`, expected usize"},
  });
}

TEST(SettingsRecords, NestedRecords) {
  // The required times sit at slots 11 and 12, behind defaulted ones. Six elements therefore fail
  // with length 11 for createdAt, twelve fail with 12 for updatedAt, and thirteen read with
  // defaults for the last three. Port 65535 is accepted, as the error in that case is about
  // createdAt; 65536 is out of range.
  auto Ssh = &read_back<qr::SshConnectionConfig>;
  // Object and array form differ here: prompt, icon and createdAt may be missing from an object,
  // yet an array must fill all five slots, with null where there is no value. createdAt is signed
  // 64-bit, so -1 reads and 9223372036854775808, one above the maximum, is refused.
  auto Agent = &read_back<qr::CustomAgentConfig>;
  auto Selected = &read_back<qr::SelectedCustomAgent>;
  // Unlike an agent, a template may leave nullable slots off the end of an array. `["i","n"]`
  // passes over slots 2 and 3 and fails at content, slot 4; six elements reach scope and read,
  // leaving the last three null. Scope keeps the case it was given.
  auto Prompt = &read_back<qr::CustomPromptTemplate>;
  auto Cli = &read_back<qr::CliPaths>;
  // Three nulls make a valid detection, and `{}` yields one, but null in place of the record is
  // refused and an array needs all three slots.
  auto Detect = &read_back<qr::CliPathsDetection>;
  // No field is required, so `{}` and `[true]` both read. A missing port becomes 587, but a given
  // one must be a whole number from 0 to 65535: 65536, -1 and 587.5 each fail.
  auto Note = &read_back<qr::NotificationConfig>;
  auto Update = &read_back<qr::UpdateConfig>;
  // A models list may mix both forms: `["m"]` fills only the id, while the object beside it gives
  // id and label. The capitalised Note key is ignored and leaves `note` empty.
  auto Provider = &read_back<qr::ModelProviderConfig>;
  auto Model = &read_back<qr::ModelProviderModel>;
  // Fills slots 0 to 5, through authMode, and stays open for a tail. The cases wrap it in
  // std::string because two C strings cannot be joined with +.
  const char* ssh_head = R"(["c","n","h",22,"u","agent")";
  run_cases({
      // SSH connections: defaults of the optional tail, required times, port range.
      {Ssh, Form::Text, kConnection,
       "= "
       R"({"id":"c1","name":"Box","host":"box","port":22,"username":"me","authMode":"agent","identityFile":"",)"
       R"("password":"","proxyJump":"","remoteShell":"bash","labels":[],"createdAt":"t1","updatedAt":"t2",)"
       R"("lastValidatedAt":null,"detectedCliPaths":{"codex":null,"claude":null,"gemini":null},)"
       R"("lastTestFailure":null})"},
      {Ssh, Form::Value, R"(["c","n","h",22])",
       "invalid length 4, expected struct SshConnectionConfig with 16 elements"},
      {Ssh, Form::Value, std::string(ssh_head) + "]",
       "invalid length 11, expected struct SshConnectionConfig with 16 elements"},
      {Ssh, Form::Value, std::string(ssh_head) + R"(,"","","","zsh",[],"t1"])",
       "invalid length 12, expected struct SshConnectionConfig with 16 elements"},
      {Ssh, Form::Value, std::string(ssh_head) + R"(,"k","pw","j","zsh",["x"],"t1","t2"])",
       "= "
       R"({"id":"c","name":"n","host":"h","port":22,"username":"u","authMode":"agent","identityFile":"k",)"
       R"("password":"pw","proxyJump":"j","remoteShell":"zsh","labels":["x"],"createdAt":"t1","updatedAt":"t2",)"
       R"("lastValidatedAt":null,"detectedCliPaths":{"codex":null,"claude":null,"gemini":null},)"
       R"("lastTestFailure":null})"},
      {Ssh, Form::Value, std::string(ssh_head) + R"(,"","","","",[],"t1","t2",null,null])",
       "invalid type: null, expected struct CliPathsDetection"},
      {Ssh, Form::Value, R"(["c","n","h",65536,"u","agent"])",
       "invalid value: integer `65536`, expected u16"},
      {Ssh, Form::Text,
       R"({"id":"c","name":"n","host":"h","port":65535,"username":"u","authMode":"a","updatedAt":"t"})",
       "missing field `createdAt`"},
      {Ssh, Form::Text,
       R"({"id":"c","name":"n","host":"h","port":1,"username":"u","authMode":"a","createdAt":"t","updatedAt":"t","detectedCliPaths":null})",
       "invalid type: null, expected struct CliPathsDetection"},
      // CLI paths and detections.
      {Cli, Form::Text, R"({"codex":"a","claude":"b","gemini":"","x":1})",
       "= "
       R"({"codex":"a","claude":"b","gemini":""})"},
      {Cli, Form::Text, R"({"codex":"a"})", "missing field `claude`"},
      {Cli, Form::Text, R"({"codex":null,"claude":"b","gemini":"c"})",
       "invalid type: null, expected a string"},
      {Cli, Form::Value, R"(["a","b"])", "invalid length 2, expected struct CliPaths with 3 elements"},
      {Detect, Form::Text, "{}",
       "= "
       R"({"codex":null,"claude":null,"gemini":null})"},
      {Detect, Form::Value, R"(["/bin/codex",null,null])",
       "= "
       R"({"codex":"/bin/codex","claude":null,"gemini":null})"},
      {Detect, Form::Value, R"(["/bin/codex",null])",
       "invalid length 2, expected struct CliPathsDetection with 3 elements"},
      {Detect, Form::Value, "null", "invalid type: null, expected struct CliPathsDetection"},
      // Custom agents and the selected copy: optional keys still fill the array form.
      {Agent, Form::Text, R"({"id":"a","name":"b","extra":1})",
       "= "
       R"({"id":"a","name":"b","prompt":null,"icon":null,"createdAt":null})"},
      {Agent, Form::Text, R"({"prompt":"p"})", "missing field `id`"},
      {Agent, Form::Text, R"({"id":"a","name":"b","createdAt":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {Agent, Form::Text, R"({"id":"a","name":"b","createdAt":"1"})",
       "invalid type: string \"1\", expected i64"},
      {Agent, Form::Text, R"({"id":"a","name":"b","createdAt":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {Agent, Form::Value, R"(["a","b",null,null,-1])",
       "= "
       R"({"id":"a","name":"b","prompt":null,"icon":null,"createdAt":-1})"},
      {Agent, Form::Value, R"(["a","b",null,null])",
       "invalid length 4, expected struct CustomAgentConfig with 5 elements"},
      {Agent, Form::Value, "1", "invalid type: integer `1`, expected struct CustomAgentConfig"},
      {Selected, Form::Value, R"({"id":"a","name":"b"})",
       "= "
       R"({"id":"a","name":"b","prompt":null,"icon":null})"},
      {Selected, Form::Value, R"(["a","b",null])",
       "invalid length 3, expected struct SelectedCustomAgent with 4 elements"},
      // Prompt templates: the short array must still reach content and scope.
      {Prompt, Form::Text, R"({"id":"i","name":"n","content":"","scope":"Workspace","x":[]})",
       "= "
       R"({"id":"i","name":"n","description":null,"argumentHint":null,"content":"","scope":"Workspace",)"
       R"("workspaceId":null,"createdAt":null,"updatedAt":null})"},
      {Prompt, Form::Text, R"({"id":"i","name":"n","scope":"global"})", "missing field `content`"},
      {Prompt, Form::Text, R"({"id":"i","content":"c"})", "missing field `name`"},
      {Prompt, Form::Text, R"({"id":"i","name":"n","content":"c","scope":"g","createdAt":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {Prompt, Form::Value, R"(["i","n"])",
       "invalid length 4, expected struct CustomPromptTemplate with 9 elements"},
      {Prompt, Form::Value, R"(["i","n",null,null,"c"])",
       "invalid length 5, expected struct CustomPromptTemplate with 9 elements"},
      {Prompt, Form::Value, R"(["i"])",
       "invalid length 1, expected struct CustomPromptTemplate with 9 elements"},
      {Prompt, Form::Value, R"(["i","n","d",null,"c","workspace"])",
       "= "
       R"({"id":"i","name":"n","description":"d","argumentHint":null,"content":"c","scope":"workspace",)"
       R"("workspaceId":null,"createdAt":null,"updatedAt":null})"},
      {Prompt, Form::Value, R"(["i","n",null,null,"c","g",null,-3,null,1])",
       "invalid length 10, expected fewer elements in array"},
      // Notification settings: every key defaulted, with the empty host.
      {Note, Form::Text, "{}",
       "= "
       R"({"notifyOnCompletion":false,"webhookUrl":"","webhookEnabled":false,"smtpEnabled":false,"smtpHost":"",)"
       R"("smtpPort":587,"smtpUsername":"","smtpPassword":"","smtpFrom":"","emailRecipients":[]})"},
      {Note, Form::Value, "[true]",
       "= "
       R"({"notifyOnCompletion":true,"webhookUrl":"","webhookEnabled":false,"smtpEnabled":false,"smtpHost":"",)"
       R"("smtpPort":587,"smtpUsername":"","smtpPassword":"","smtpFrom":"","emailRecipients":[]})"},
      {Note, Form::Text, R"({"smtpPort":65536})", "invalid value: integer `65536`, expected u16"},
      {Note, Form::Text, R"({"smtpPort":-1})", "invalid value: integer `-1`, expected u16"},
      {Note, Form::Text, R"({"smtpPort":587.5})", "invalid type: floating point `587.5`, expected u16"},
      {Note, Form::Text, R"({"emailRecipients":"a@b.c"})",
       "invalid type: string \"a@b.c\", expected a sequence"},
      {Note, Form::Value, R"({"emailRecipients":null})", "invalid type: null, expected a sequence"},
      {Note, Form::Value, "[false,\"\",false,false,\"\",587,\"\",\"\",\"\",[],1]",
       "invalid length 11, expected fewer elements in array"},
      {Note, Form::Value, "\"x\"", "invalid type: string \"x\", expected struct NotificationConfig"},
      // Update preferences.
      {Update, Form::Text, "{}",
       "= "
       R"({"autoCheckForUpdates":true,"notifyOnUpdateAvailable":false})"},
      {Update, Form::Text, R"({"notifyOnUpdateAvailable":true})",
       "= "
       R"({"autoCheckForUpdates":true,"notifyOnUpdateAvailable":true})"},
      {Update, Form::Value, "[]",
       "= "
       R"({"autoCheckForUpdates":true,"notifyOnUpdateAvailable":false})"},
      {Update, Form::Value, "[false]",
       "= "
       R"({"autoCheckForUpdates":false,"notifyOnUpdateAvailable":false})"},
      {Update, Form::Value, "[true,true,true]", "invalid length 3, expected fewer elements in array"},
      // Providers and their models: nothing required, nothing null but the two optionals.
      {Provider, Form::Text, "{}",
       "= "
       R"({"id":"","serviceType":"","name":"","baseUrl":"","apiKey":"","websiteUrl":"","note":"",)"
       R"("enabled":false,"models":[],"createdAt":"","updatedAt":"","lastRefreshedAt":null})"},
      {Provider, Form::Text, R"({"note":null})", "invalid type: null, expected a string"},
      {Provider, Form::Text, R"({"models":null})", "invalid type: null, expected a sequence"},
      {Provider, Form::Text, R"({"enabled":"true"})", "invalid type: string \"true\", expected a boolean"},
      {Provider, Form::Text, R"({"Note":"x","models":[["m"],{"id":"n","label":"L"}]})",
       "= "
       R"({"id":"","serviceType":"","name":"","baseUrl":"","apiKey":"","websiteUrl":"","note":"",)"
       R"("enabled":false,"models":[{"id":"m","name":"","label":null},{"id":"n","name":"","label":"L"}],)"
       R"("createdAt":"","updatedAt":"","lastRefreshedAt":null})"},
      {Provider, Form::Value, R"(["p","claude","N"])",
       "= "
       R"({"id":"p","serviceType":"claude","name":"N","baseUrl":"","apiKey":"","websiteUrl":"","note":"",)"
       R"("enabled":false,"models":[],"createdAt":"","updatedAt":"","lastRefreshedAt":null})"},
      {Provider, Form::Value, R"({"models":[1]})",
       "invalid type: integer `1`, expected struct ModelProviderModel"},
      {Model, Form::Value, R"(["m"])",
       "= "
       R"({"id":"m","name":"","label":null})"},
      {Model, Form::Value, R"(["m","n",null,1])", "invalid length 4, expected fewer elements in array"},
  });
}

// Spreads five secrets over a connection, the mail settings and three providers. The two claude
// entries share the id "p", so only their position tells them apart, and the gemini entry has no
// id. The spaces around the mail password are part of it and must survive.
qr::AppSettings settings_with_secrets() {
  auto read = qr::deserialize_app_settings_from_json_text(required_keys(
      R"(,"sshConnections":[)" + kConnection +
      R"(],"notificationConfig":{"smtpPassword":" smtp secret "},)"
      R"("claudeProviders":[{"id":"p","apiKey":"k1"},{"id":"p","apiKey":"k2"}],"geminiProviders":[{"apiKey":"k3"}])"));
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns one.
  EXPECT_TRUE(read.ok()) << read.error();
  // kConnection has no password key, so the empty default is replaced after reading.
  read->ssh_connections[0].password = "pw";
  return *read;
}

TEST(SettingsRecords, SecretsStayOutOfTheFileOnly) {
  const auto settings = settings_with_secrets();
  const std::string file = qr::settings_file_text(settings);
  const std::string compact = qr::serialize_app_settings(settings);
  // Finding each secret in the compact form also proves that the search text is right, so its
  // absence from the file means something. The quotes around pw limit the match to a whole JSON
  // string.
  for (const char* secret : {"\"pw\"", "smtp secret", "k1", "k2", "k3"}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    EXPECT_NE(compact.find(secret), std::string::npos) << secret;
  }
  // Apart from the secrets the file holds the same record.
  auto back = qr::deserialize_app_settings_from_json_text(file);
  ASSERT_TRUE(back.ok()) << back.error();
  // Blanking changes its argument, so it is done on a copy; the original still holds the five
  // secrets that the file lacks.
  auto blanked = settings;
  qr::blank_settings_secrets(blanked);
  EXPECT_EQ(*back, blanked);
}

TEST(SettingsRecords, SecretSlotsRoundTrip) {
  const auto settings = settings_with_secrets();
  // The checks below go by index and so rely on the order: connection password, mail password,
  // then the provider keys with claude before gemini.
  const auto secrets = qr::collect_settings_secrets(settings);
  ASSERT_EQ(secrets.size(), 5u);
  EXPECT_EQ(qr::settings_secret_kind_text(secrets[0].kind), "ssh-password");
  EXPECT_EQ(secrets[0].connection_id, "c1");
  EXPECT_EQ(qr::settings_secret_kind_text(secrets[1].kind), "smtp-password");
  // Two providers with one id keep apart by their position.
  EXPECT_EQ(secrets[2].service_type, "claude");
  EXPECT_EQ(secrets[3].provider_id, secrets[2].provider_id);
  EXPECT_FALSE(secrets[3].same_slot(secrets[2]));
  EXPECT_EQ(secrets[4].service_type, "gemini");
  EXPECT_EQ(secrets[4].value, "k3");

  auto restored = settings;
  qr::blank_settings_secrets(restored);
  for (const auto& s : qr::collect_settings_secrets(restored)) EXPECT_EQ(s.value, "");
  auto partial = secrets;
  // Index 2 follows the connection and mail passwords. With it gone, k2 must still go to the
  // second provider; matching by id alone could put it in the first, as both are "p".
  partial.erase(partial.begin() + 2);  // no value for the first claude key
  qr::apply_settings_secrets(restored, partial);
  EXPECT_EQ(restored.claude_providers[0].api_key, "");
  // Filling the one gap by hand lets the last check compare the whole record, so a misplaced k2 or
  // a trimmed mail password would show.
  restored.claude_providers[0].api_key = "k1";
  EXPECT_EQ(restored, settings);
}

TEST(SettingsRecords, DefaultFunctionsGiveFreshValues) {
  auto a = qr::default_notification_config();
  // Changing `a` must not reach `b`: a shared default would carry one record's recipients into the
  // next.
  a.email_recipients.push_back("x@y.z");
  const auto b = qr::default_notification_config();
  EXPECT_TRUE(b.email_recipients.empty());
  EXPECT_EQ(b.smtp_host, "smtp.example.com");
  EXPECT_EQ(b.smtp_port, 587);
  // These defaults also appear in the expected texts of the tests above, "codex" and "default" in
  // the settings file and "bash" in the SSH cases, so a changed default has to be changed there
  // too.
  EXPECT_EQ(qr::default_new_workspace_cli(), "codex");
  EXPECT_EQ(qr::default_external_link_browser(), "default");
  EXPECT_EQ(qr::default_ssh_remote_shell(), "bash");
}

}  // namespace

// Printed forms of replies: the readable transcript and JSON lines.
#include "base/output.h"

#include <gtest/gtest.h>

namespace zhost {
namespace {

// Pins the exact text of replies in both printed forms. JsonQuote and StatusName are checked alone
// first, then Print is run on one Sample reply, as a readable transcript and as a JSON line, with
// stdout captured and compared whole.
TEST(JsonQuote, EscapesWhatJsonRequires) {
  EXPECT_EQ(JsonQuote("plain"), "\"plain\"");
  EXPECT_EQ(JsonQuote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonQuote("l1\nl2\t\x01"), "\"l1\\nl2\\t\\u0001\"");
  EXPECT_EQ(JsonQuote("\xc3\xa9"), "\"\xc3\xa9\"");  // UTF-8 passes through
}

TEST(StatusName, NamesTheDirectoryCodes) {
  EXPECT_STREQ(StatusName(-601), "ERR_ENTRY_NOT_FOUND");
  EXPECT_STREQ(StatusName(-641), "ERR_INVALID_REQUEST");
  // Zero and unknown codes give a null pointer, so a caller must test the result before printing
  // it.
  EXPECT_EQ(StatusName(0), nullptr);
  EXPECT_EQ(StatusName(-12345), nullptr);
}

// Holds text, an empty list, a flag, a list of records and a log line, so both forms meet each
// shape. Both expected outputs list the fields in the order they are added here.
Reply Sample() {
  Reply r;
  r.status = -601;
  Value rec = Value::Record();
  rec.Add("id", Value::Int(9)).Add("dn", Value::Text(".CN=u1.O=org.T1."));
  r.fields.Add("guid", Value::Text("00112233-4455-6677-8899-aabbccddeeff"));
  r.fields.Add("empty", Value::List());
  r.fields.Add("flag", Value::Bool(true));
  r.fields.Add("entries", Value::List({rec, rec}));
  r.log.emplace_back("error", "f: failed");
  return r;
}

TEST(Print, ReadableForm) {
  testing::internal::CaptureStdout();
  Print("guid-to-dn x", {"guid-to-dn", "x"}, Sample(), false, true);
  // An empty list prints as (none) and true as yes. A dash marks the first field of each record,
  // and the next field is indented to line up with it.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "> guid-to-dn x\n"
            "status: -601 ERR_ENTRY_NOT_FOUND\n"
            "guid: 00112233-4455-6677-8899-aabbccddeeff\n"
            "empty: (none)\n"
            "flag: yes\n"
            "entries:\n"
            "  - id: 9\n"
            "    dn: .CN=u1.O=org.T1.\n"
            "  - id: 9\n"
            "    dn: .CN=u1.O=org.T1.\n"
            "log error: f: failed\n");
}

TEST(Print, JsonForm) {
  testing::internal::CaptureStdout();
  Print("guid-to-dn x", {"guid-to-dn", "x"}, Sample(), true, true);
  // The command and its arguments come from the word list; the raw line appears only in the
  // readable form.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{\"command\":\"guid-to-dn\",\"args\":[\"x\"],\"status\":-601,"
            "\"status_name\":\"ERR_ENTRY_NOT_FOUND\",\"reply\":{\"guid\":"
            "\"00112233-4455-6677-8899-aabbccddeeff\",\"empty\":[],\"flag\":true,\"entries\":"
            "[{\"id\":9,\"dn\":\".CN=u1.O=org.T1.\"},{\"id\":9,\"dn\":\".CN=u1.O=org.T1.\"}]},"
            "\"log\":[{\"level\":\"error\",\"text\":\"f: failed\"}]}\n");
}

}  // namespace
}  // namespace zhost

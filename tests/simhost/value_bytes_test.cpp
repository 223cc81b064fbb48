// A value's bytes as the model holds them: in place, in a block, or as narrow text, read alike.
#include "simhost/value_bytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace simhost::detail {
namespace {

// The bytes a Unicode string stands for in the directory: its units, little-endian, and a
// terminator.
std::vector<uint8_t> WideOf(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t u : s) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// Every form reads as the bytes it stands for: its size, every slice, the whole, the pointer.
void ExpectReadsAs(const Bytes& b, const std::vector<uint8_t>& want, const std::string& what) {
  ASSERT_EQ(b.size(), want.size()) << what;
  EXPECT_EQ(b.empty(), want.empty()) << what;
  EXPECT_EQ(b.Vector(), want) << what;
  EXPECT_TRUE(b.Equals(want.data(), want.size())) << what;
  EXPECT_TRUE(b == want) << what;
  for (size_t offset : {size_t{0}, size_t{1}, want.size() / 2, want.size()}) {
    if (offset > want.size()) continue;
    size_t n = want.size() - offset;
    std::vector<uint8_t> got(n + 1, 0xEE);
    b.CopyTo(got.data(), offset, n);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<long>(n)),
              std::vector<uint8_t>(want.begin() + static_cast<long>(offset), want.end()))
        << what << " from " << offset;
    EXPECT_EQ(got[n], 0xEE) << what << ": wrote past " << n;
  }
  if (!want.empty()) {
    std::vector<uint8_t> other = want;
    other.back() ^= 1;
    EXPECT_FALSE(b.Equals(other.data(), other.size())) << what;
    EXPECT_FALSE(b.Equals(want.data(), want.size() - 1)) << what;
  }
}

TEST(Bytes, EveryFormReadsAsTheBytesItStandsFor) {
  struct Case {
    std::string what;
    std::u16string text;  // as Text
  } texts[] = {
      {"empty text", u""},
      {"short text", u"u1"},
      {"text of 14 units, the most in place", u"abcdefghijklmn"},
      {"text of 15 units", u"abcdefghijklmno"},
      {"text of 16 units", u"abcdefghijklmnop"},
      {"Latin-1 text", u"Caf\u00e9 \u00ff"},
      {"text with a unit past a byte", u"Caf\u00e9 \u20ac"},
      {"text with a NUL unit inside", std::u16string(u"a\0b", 3)},
      {"long text", std::u16string(100000, u'x')},
  };
  for (const Case& c : texts) {
    Bytes b = Bytes::Text(c.text);
    ExpectReadsAs(b, WideOf(c.text), c.what);
    Bytes copy = b, moved = Bytes::Text(c.text);
    Bytes target(std::move(moved));
    ExpectReadsAs(copy, WideOf(c.text), c.what + " (copied)");
    ExpectReadsAs(target, WideOf(c.text), c.what + " (moved)");
  }
  EXPECT_TRUE(Bytes::Text(u"Caf\u00e9").narrow());
  EXPECT_FALSE(Bytes::Text(u"\u20ac").narrow());

  std::vector<std::vector<uint8_t>> raw = {
      {},
      {0},
      {1, 0, 0, 0},                 // looks like the text "\1", held as given
      std::vector<uint8_t>(14, 0),  // the most in place
      std::vector<uint8_t>(15, 0),
      std::vector<uint8_t>(16, 0xFF),
      std::vector<uint8_t>(70000, 0),
  };
  for (const auto& v : raw) {
    Bytes b(v);
    EXPECT_FALSE(b.narrow());
    ExpectReadsAs(b, v, "raw of " + std::to_string(v.size()));
    Bytes assigned = Bytes::Text(u"replaced");
    assigned.assign(v.data(), v.data() + v.size());
    ExpectReadsAs(assigned, v, "assigned " + std::to_string(v.size()));
  }
}

// Narrow and raw forms of the same bytes are the same value; data() gives them in place and the
// pointer holds while the value does not change.
TEST(Bytes, FormsCompareByTheirBytes) {
  for (const std::u16string& s : {std::u16string(u""), std::u16string(u"mail@example.org"),
                                  std::u16string(u"x"), std::u16string(300, u'd')}) {
    Bytes text = Bytes::Text(s);
    Bytes raw(WideOf(s));
    EXPECT_TRUE(text == raw);
    EXPECT_TRUE(raw == text);
    EXPECT_FALSE(text == Bytes::Text(s + u"!"));
    EXPECT_FALSE(raw == Bytes::Text(s + u"!"));
    const uint8_t* p = text.data();
    EXPECT_EQ(std::vector<uint8_t>(p, p + text.size()), WideOf(s));
    EXPECT_EQ(text.data(), p);  // widened once
    ExpectReadsAs(text, WideOf(s), "widened");
    EXPECT_TRUE(text == raw);
  }
  EXPECT_FALSE(Bytes::Text(u"a") == Bytes(std::vector<uint8_t>{'a', 0, 0}));
  EXPECT_FALSE(Bytes::Text(u"a") == Bytes(std::vector<uint8_t>{'a', 1, 0, 0}));
  EXPECT_TRUE(Bytes() == Bytes(std::vector<uint8_t>{}));
}

// A value's syntax and presence ride with its bytes: set, kept through every change of the bytes
// (assign, widening, a syntax of the other kind), carried by copies and moves; only stored bytes
// past 14, or a syntax past one byte, take a block.
TEST(Bytes, SyntaxAndPresenceStayWithTheBytes) {
  struct Form {
    std::string what;
    Bytes bytes;
    std::vector<uint8_t> reads;
    size_t stored;  // the bytes held: a narrow text's units, else its bytes
  };
  std::vector<uint8_t> binary14(14, 0), binary15(15, 0), binary40(40, 0);
  for (size_t k = 0; k < binary40.size(); ++k) binary40[k] = static_cast<uint8_t>(k * 37);
  std::vector<Form> forms;
  forms.push_back({"empty", Bytes(), {}, 0});
  forms.push_back({"14 bytes", Bytes(binary14), binary14, 14});
  forms.push_back({"15 bytes", Bytes(binary15), binary15, 15});
  forms.push_back({"40 bytes", Bytes(binary40), binary40, 40});
  forms.push_back(
      {"text of 14 units", Bytes::Text(u"+1 555 000 000"), WideOf(u"+1 555 000 000"), 14});
  forms.push_back(
      {"text of 15 units", Bytes::Text(u"+1 555 000 0000"), WideOf(u"+1 555 000 0000"), 15});
  const std::vector<uint8_t> other = {9, 8, 7};
  for (int syntax : {0, 3, 20, 254, 255, -1, INT_MAX, INT_MIN}) {
    bool wide = syntax < 0 || syntax > 254;
    for (Form& f : forms) {
      std::string what = f.what + ", syntax " + std::to_string(syntax);
      Bytes b = f.bytes;
      EXPECT_EQ(b.syntax(), 0) << what;
      EXPECT_TRUE(b.present()) << what;
      b.SetSyntax(syntax);
      b.SetPresent(false);
      EXPECT_EQ(b.syntax(), syntax) << what;
      EXPECT_FALSE(b.present()) << what;
      EXPECT_EQ(b.onHeap(), wide || f.stored > 14) << what;
      ExpectReadsAs(b, f.reads, what);

      Bytes copy = b;
      Bytes moved(std::move(copy));
      Bytes assigned;
      assigned = moved;
      for (const Bytes* c : {&moved, &assigned}) {
        EXPECT_EQ(c->syntax(), syntax) << what << " (copied)";
        EXPECT_FALSE(c->present()) << what << " (copied)";
        ExpectReadsAs(*c, f.reads, what + " (copied)");
      }

      b.SetPresent(true);
      b.data();  // widens a narrow text
      EXPECT_FALSE(b.narrow()) << what;
      EXPECT_EQ(b.syntax(), syntax) << what << " (widened)";
      EXPECT_TRUE(b.present()) << what << " (widened)";
      ExpectReadsAs(b, f.reads, what + " (widened)");

      int next = wide ? 7 : INT_MIN + 1;  // a syntax of the other kind
      b.SetSyntax(next);
      EXPECT_EQ(b.syntax(), next) << what;
      EXPECT_TRUE(b.present()) << what;
      ExpectReadsAs(b, f.reads, what + " (syntax changed)");

      b.SetPresent(false);
      b.assign(other.data(), other.data() + other.size());
      EXPECT_EQ(b.syntax(), next) << what << " (assigned)";
      EXPECT_FALSE(b.present()) << what << " (assigned)";
      ExpectReadsAs(b, other, what + " (assigned)");
    }
  }
}

}  // namespace
}  // namespace simhost::detail

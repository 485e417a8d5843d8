// The quick XML reader against expat: whatever document it reads to the end,
// expat reads too, with the same calls to the handler; everything else it
// leaves to expat.
#include "core/fileparser/xlsx/internal/xml_fast.h"

#include <gtest/gtest.h>

#include <random>

#include "core/fileparser/xlsx/internal/xml_stream.h"

namespace twk_core::fileparser::xlsx::internal {
namespace {

// A whole document through expat (XmlStream) in one piece: the reference the
// quick reader is checked against.
Result<void> parse_xml(XmlHandler& handler, std::string_view part_name, std::string_view data) {
  XmlStream stream(handler, std::string(part_name));
  stream.feed(data.data(), data.size());
  return stream.finish();
}

// Notes every call; adjacent texts are joined, since readers may cut them
// anywhere.
class Recorder final : public XmlHandler {
 public:
  void start(std::string_view local, const XmlAttributes& a) override {
    log += "<" + std::string(local);
    for (const char* const* at = a.all(); *at != nullptr; at += 2) log += " " + std::string(at[0]) + "=[" + at[1] + "]";
    log += ">";
    in_text = false;
  }
  void end(std::string_view local) override {
    log += "</" + std::string(local) + ">";
    in_text = false;
  }
  void text(std::string_view data) override {
    if (!in_text) log += "|";
    log += std::string(data);
    in_text = true;
  }
  std::string log;
  bool in_text = false;
};

struct Outcome {
  bool done = false;
  std::string log;
};

Outcome by_expat(std::string_view doc) {
  Recorder r;
  Outcome o;
  o.done = parse_xml(r, "part", doc).ok();
  o.log = r.log;
  return o;
}

// The quick reader, fed in chunks of the given sizes (cycled).
Outcome by_fast(std::string_view doc, const std::vector<std::size_t>& chunks) {
  Recorder r;
  FastXml fast(r, "part");
  std::size_t at = 0;
  for (std::size_t k = 0; at < doc.size(); ++k) {
    const std::size_t n = std::min(chunks[k % chunks.size()], doc.size() - at);
    if (fast.feed(doc.data() + at, n) != FastXml::Status::Going) break;
    at += n;
  }
  Outcome o;
  o.done = fast.finish() == FastXml::Status::Done;
  o.log = r.log;
  return o;
}

void expect_agrees(const std::string& doc, bool fast_must_read) {
  const Outcome expat = by_expat(doc);
  for (const auto& chunks : std::vector<std::vector<std::size_t>>{{1 << 20}, {1}, {3, 1, 7}, {64}, {5, 250}}) {
    const Outcome fast = by_fast(doc, chunks);
    if (fast.done) {
      EXPECT_TRUE(expat.done) << "read what expat refuses: " << ::testing::PrintToString(doc);
      EXPECT_EQ(fast.log, expat.log) << ::testing::PrintToString(doc);
    } else if (fast_must_read) {
      ADD_FAILURE() << "left to expat: " << ::testing::PrintToString(doc) << " chunks " << chunks[0];
    }
  }
}

TEST(FastXml, ReadsWhatSpreadsheetsWriteAsExpatDoes) {
  const std::vector<std::string> docs = {
      "<a/>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"u\" xmlns:r=\"v\">"
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>1.5</v></c></row></sheetData>"
      "</worksheet>",
      "<?xml version='1.0' encoding='utf-8'?><sst><si><t xml:space=\"preserve\"> a &amp; b </t></si></sst>",
      "<x:a xmlns:x=\"u\"><x:b r=\"1\"/>text &lt;&gt;&quot;&apos; &#65;&#x42;&#x1F600;</x:a>  \n",
      "<a t=\"&lt;&#65;'\" s='\"'>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ]] ] ></a>",
      "<a\n r = \"1\"\t/>",
      "<a><b><c/></b></a>",
      "<row r=\"2\" x14ac:dyDescent=\"0.25\" xmlns:x14ac=\"w\"><c/></row>",
      "<a xml:space=\"preserve\">\t\n</a>",
  };
  for (const std::string& doc : docs) expect_agrees(doc, true);
}

TEST(FastXml, LeavesTheRestToExpat) {
  const std::vector<std::string> docs = {
      "",
      "<a>",
      "<a></b>",
      "<a/><b/>",
      "<a/>x",
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
      "<a><!-- c --></a>",
      "<a><![CDATA[x]]></a>",
      "<?pi x?><a/>",
      "<a><?pi x?></a>",
      "\xEF\xBB\xBF<a/>",
      " <?xml version=\"1.0\"?><a/>",
      "<?xml version=\"1.1\"?><a/>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
      "<a>x\r\ny</a>",
      "<a b=\"x\ty\"/>",
      "<a>\x01</a>",
      "<a>\xEF\xBF\xBE</a>",
      "<a>\xC0\xAF</a>",
      "<a>\xE2\x82</a>",
      "<a>]]></a>",
      "<a>&unknown;</a>",
      "<a>&#0;</a>",
      "<a>&#xD800;</a>",
      "<a>&amp</a>",
      "<a b=\"1\" b=\"2\"/>",
      "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>",
      "<p:a/>",
      "<a p:b=\"1\"/>",
      "<a xmlns:p=\"\"/>",
      "<a b=\"1\"c=\"2\"/>",
      "<a b=\"<\"/>",
      "<\xC3\xA9/>",
      "<a:b:c xmlns:a=\"u\"/>",
      "<r><a xmlns:p=\"u\"/><p:b/></r>",
      "<a></a >x",
  };
  for (const std::string& doc : docs) expect_agrees(doc, false);
}

// A tag with one attribute more than the limit (namespace declarations count
// too) is left to expat as soon as that attribute begins, before the rest of
// the tag has come; up to the limit it is read as expat reads it.
TEST(FastXml, ATagWithMoreAttributesThanTheLimitIsLeftToExpat) {
  // Attributes alone, or as many declarations first as may be in scope.
  for (const std::size_t declarations : {std::size_t{0}, FastXml::kMaxPrefixes}) {
    const auto attribute = [declarations](std::size_t i) {
      return std::string(i < declarations ? " xmlns:p" : " a") + std::to_string(i) + "=\"u" + std::to_string(i) + "\"";
    };
    std::string tag = "<a";
    for (std::size_t i = 0; i < FastXml::kMaxAttributes; ++i) tag += attribute(i);
    expect_agrees(tag + "/>", true);

    const std::string past = tag + attribute(FastXml::kMaxAttributes);
    EXPECT_TRUE(by_expat(past + "/>").done) << declarations;
    for (const auto& chunks : std::vector<std::vector<std::size_t>>{{1 << 20}, {1}}) {
      EXPECT_FALSE(by_fast(past + "/>", chunks).done) << declarations;
    }
    Recorder r;
    FastXml fast(r, "part");
    EXPECT_EQ(fast.feed(past.data(), past.size()), FastXml::Status::Unsure);
    EXPECT_EQ(r.log, "");
  }
}

// Prefixes in scope add up over nested elements and go with the element that
// declared them. Up to the limit a part is read as expat reads it, whether the
// prefixes come on one tag or on many, from the first declared on; the
// declaration past it leaves the part to expat at the tag that makes it,
// before that tag is handed over.
TEST(FastXml, MorePrefixesInScopeThanTheLimitAreLeftToExpat) {
  constexpr std::size_t kMax = FastXml::kMaxPrefixes;
  // Element e<i> declares counts[i] prefixes inside e<i-1>; the innermost
  // holds an element and an attribute with the first prefix declared, and a
  // prefix may be declared again (`again`: every element declares p0_0 anew).
  const auto nested = [](const std::vector<std::size_t>& counts, bool again) {
    std::string doc;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      doc += "<e" + std::to_string(i);
      for (std::size_t j = 0; j < counts[i]; ++j) {
        const std::string prefix = again ? "p0_" + std::to_string(j) : "p" + std::to_string(i) + "_" + std::to_string(j);
        doc += " xmlns:" + prefix + "=\"u" + std::to_string(i) + "_" + std::to_string(j) + "\"";
      }
      doc += ">";
    }
    doc += "<p0_0:x p0_0:y=\"1\"/>";
    for (std::size_t i = counts.size(); i-- > 0;) doc += "</e" + std::to_string(i) + ">";
    return doc;
  };
  struct Case {
    const char* what;
    std::vector<std::size_t> counts;
    bool again;
  };
  const Case within[] = {
      {"all on one tag", {kMax}, false},
      {"over two tags", {kMax / 2, kMax - kMax / 2}, false},
      {"one on each tag", std::vector<std::size_t>(kMax, 1), false},
      {"one prefix declared again and again", std::vector<std::size_t>(kMax, 1), true},
  };
  for (const Case& c : within) {
    SCOPED_TRACE(c.what);
    expect_agrees(nested(c.counts, c.again), true);
  }

  const Case past[] = {
      {"all on one tag", {kMax + 1}, false},
      {"the last tag one too many", {kMax, 1}, false},
      {"one on each tag", std::vector<std::size_t>(kMax + 1, 1), false},
      {"one prefix declared again and again", std::vector<std::size_t>(kMax + 1, 1), true},
  };
  for (const Case& c : past) {
    SCOPED_TRACE(c.what);
    const std::string doc = nested(c.counts, c.again);
    EXPECT_TRUE(by_expat(doc).done);
    for (const auto& chunks : std::vector<std::vector<std::size_t>>{{1 << 20}, {1}}) {
      EXPECT_FALSE(by_fast(doc, chunks).done);
    }
    Recorder r;
    FastXml fast(r, "part");
    EXPECT_EQ(fast.feed(doc.data(), doc.size()), FastXml::Status::Unsure);
    std::string before;
    for (std::size_t i = 0; i + 1 < c.counts.size(); ++i) before += "<e" + std::to_string(i) + ">";
    EXPECT_EQ(r.log, before);
  }

  // Siblings do not add up: each one's prefixes end with it.
  std::string siblings = "<r>";
  for (int k = 0; k < 3; ++k) siblings += nested({kMax / 2, kMax - kMax / 2}, false);
  expect_agrees(siblings + "</r>", true);
}

// Random trees of elements, attributes, texts and references, some of them
// spoilt by a piece that breaks them or a byte taken out: whatever the quick
// reader reads to the end, expat reads alike.
std::string random_content(std::mt19937& rng, int depth) {
  static const std::vector<std::string> texts = {"12", " ", "\n", "\t", "&amp;", "&#10;", "&#x20AC;", "\xC3\xA9",
                                                 "]", "]]", ">", "\"", "'", "\xF0\x9F\x98\x80", "A1", "&lt;"};
  static const std::vector<std::string> names = {"c", "v", "row", "t", "si", "p:q"};
  static const std::vector<std::string> attrs = {" r=\"A1\"", " t='s'", " s=\"1\"", " x:y=\"2\"", " xml:space=\"preserve\"",
                                                 " b=\"&amp;&#65;\"", " xmlns:p=\"n\"", "\n r = 'B2'"};
  std::string out;
  const int n = static_cast<int>(rng() % 5);
  for (int i = 0; i < n; ++i) {
    if (depth < 4 && rng() % 2 == 0) {
      const std::string& name = names[rng() % names.size()];
      std::string open = "<" + name;
      if (name == "p:q") open += " xmlns:p=\"n\"";
      const int k = static_cast<int>(rng() % 3);
      for (int j = 0; j < k; ++j) open += attrs[rng() % attrs.size()];
      if (open.find("x:") != std::string::npos) open += " xmlns:x=\"m\"";
      if (rng() % 4 == 0) {
        out += open + "/>";
      } else {
        out += open + ">" + random_content(rng, depth + 1) + "</" + name + ">";
      }
    } else {
      out += texts[rng() % texts.size()];
    }
  }
  return out;
}

TEST(FastXml, AgreesWithExpatOnRandomDocuments) {
  std::mt19937 rng(5);
  const std::vector<std::string> spoilers = {"\r", "\x01", "&", "<", "<!-- -->", "\xEF\xBF\xBF", "\xE2", "<?p?>",
                                             "]]>", "</x>", "&bad;", "=", "\"", "<c r=\"1\" r=\"2\">", "<z:w/>"};
  int read_by_fast = 0;
  for (int k = 0; k < 3000; ++k) {
    std::string doc = (rng() % 2 ? "<?xml version=\"1.0\"?>" : "") + std::string("<root>") + random_content(rng, 0) +
                      "</root>";
    if (rng() % 3 == 0) {
      const std::size_t at = rng() % doc.size();
      if (rng() % 2 == 0) doc.insert(at, spoilers[rng() % spoilers.size()]);
      else doc.erase(at, 1);
    }
    expect_agrees(doc, false);
    read_by_fast += by_fast(doc, {1 << 20}).done;
  }
  // Enough of them are read to the end for the comparison to mean something.
  EXPECT_GT(read_by_fast, 1500) << read_by_fast;
}

}  // namespace
}  // namespace twk_core::fileparser::xlsx::internal

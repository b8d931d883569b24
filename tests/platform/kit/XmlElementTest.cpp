/*
 * Checks how XmlElement prints and what its attributes keep, and how QName merges and compares.
 * Attributes keep the order they were added, duplicates are logged and dropped, and a namespace is
 * declared wherever it changes.
 */
#include <buzz/XmlElement.h>
#include <buzz/XmlPrinter.h>
#include <talk_base/LogCapture.h>

#include <gtest/gtest.h>

namespace buzz {
namespace {

const QName kRoot(std::string(), "Root");
const QName kChild(std::string(), "Child");
const QName kA(std::string(), "a");
const QName kB(std::string(), "b");

TEST(XmlElementTest, PrintsAttributesInOrderAndChildrenWithoutWhiteSpace) {
  XmlElement root(kRoot);
  root.AddAttr(kB, "2");
  root.AddAttr(kA, "1");
  XmlElement* first = new XmlElement(kChild);
  first->AddAttr(kA, "x");
  root.AddElement(first);
  root.AddElement(new XmlElement(kChild));
  // The attributes come out b then a, as added and not sorted; an element with no children closes
  // itself.
  EXPECT_EQ(R"(<Root b="2" a="1"><Child a="x"/><Child/></Root>)", root.Str());
  std::string out = "prefix:";
  // PrintXml appends to the string it is given, so the prefix stays in front.
  XmlPrinter::PrintXml(&out, &root);
  EXPECT_EQ(R"(prefix:<Root b="2" a="1"><Child a="x"/><Child/></Root>)", out);
}

TEST(XmlElementTest, EscapesExactlyFourCharacters) {
  XmlElement e(kRoot);
  e.AddAttr(kA, "&<>\"' \t\r\n\x01\xc3\xa9");
  // The apostrophe, tab, CR, LF, control byte and UTF-8 pair all pass through unchanged.
  EXPECT_EQ("<Root a=\"&amp;&lt;&gt;&quot;' \t\r\n\x01\xc3\xa9\"/>", e.Str());
}

TEST(XmlElementTest, DuplicateAttributeIsReportedAndKeepsTheFirst) {
  talk_base::LogCapture capture;
  XmlElement e(kRoot);
  e.AddAttr(kA, "first");
  EXPECT_TRUE(capture.Records().empty());
  e.AddAttr(kA, "second");
  // The second AddAttr trips an assertion that only logs, so the test can go on to check that the
  // first value won.
  EXPECT_TRUE(capture.Contains("ASSERT FAILED: !duplicate"));
  EXPECT_EQ("first", e.Attr(kA));
  EXPECT_EQ(R"(<Root a="first"/>)", e.Str());
  EXPECT_FALSE(e.HasAttr(kB));
  EXPECT_EQ("", e.Attr(kB));
}

TEST(XmlElementTest, ElementInANamespaceDeclaresIt) {
  XmlElement root(QName("urn:x", "Root"));
  root.AddElement(new XmlElement(QName("urn:x", "Same")));
  root.AddElement(new XmlElement(QName(std::string(), "None")));
  // None has no namespace, so it needs xmlns="" to step out of the default it would inherit from
  // Root.
  EXPECT_EQ(R"(<Root xmlns="urn:x"><Same/><None xmlns=""/></Root>)", root.Str());
}

TEST(QNameTest, MergedFormAndComparison) {
  EXPECT_EQ("local", QName("", "local").Merged());
  EXPECT_EQ("urn:x:local", QName("urn:x", "local").Merged());
  EXPECT_EQ(QName("n", "l"), QName("n", "l"));
  EXPECT_NE(QName("n", "l"), QName("", "l"));
  // The empty namespace sorts first even though "z" follows "a", so the namespace is compared
  // before the local name.
  EXPECT_TRUE(QName("", "z") < QName("a", "a"));
  EXPECT_EQ("", QName().Merged());
}

}  // namespace
}  // namespace buzz

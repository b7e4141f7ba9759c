/*
 * Checks the element tree behind XmlNodeRef from three sides: the text it serializes to, the
 * records it keeps, and the files it saves. Most trees are built through a top node and append
 * calls, then compared with exact expected text, so a changed tab or line feed fails a test. The
 * record tests read fields through record() and depend on the order of appends and on when handles
 * go out of scope. The file tests work in a TempDir and compare raw bytes.
 */
#include "XmlNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "test_support.h"

namespace {

using orvex_test::ReadFileBytes;
using orvex_test::TempDir;

// The buffer comes from serialize and belongs to the caller, who releases it with std::free. The
// reported length must equal the text's length without its terminator; a null result becomes a
// marker text, so a comparison fails readably instead of crashing.
std::wstring Serialize(const XmlNodeRef& node) {
    // No text has length -1, so a serialize that leaves the length unset is noticed.
    int32_t length = -1;
    wchar_t* text = node.serialize(&length);
    if (text == nullptr) return L"<null>";
    std::wstring result(text);
    EXPECT_EQ(static_cast<int32_t>(result.size()), length);
    std::free(text);
    return result;
}

struct WriterCase {
    const char* name;
    // A function rather than a finished tree, so each tree is built and released within its own
    // loop step.
    std::function<XmlNodeRef()> build;
    const wchar_t* expected;
};

TEST(XmlWriter, WritesEachElementForm) {
    const WriterCase cases[] = {
        {"empty element", [] { return XmlNodeRef::newTopNode(L"a"); }, L"<a/>\n"},
        {"empty element with attribute",
         [] {
             XmlNodeRef a = XmlNodeRef::newTopNode(L"a");
             a.appendAttribute(L"x", L"1");
             return a;
         },
         L"<a x=\"1\"/>\n"},
        {"attribute with empty value, name added twice",
         [] {
             XmlNodeRef a = XmlNodeRef::newTopNode(L"a");
             a.appendAttribute(L"x", L"");
             // Adding a name again keeps both attributes, in the order of the calls; nothing is
             // replaced.
             a.appendAttribute(L"x", L"2");
             return a;
         },
         L"<a x=\"\" x=\"2\"/>\n"},
        {"one empty text is the inline form",
         [] {
             XmlNodeRef a = XmlNodeRef::newTopNode(L"hostaddress");
             // A single text, even an empty one, selects the form with start and end tag on one
             // line; without this call the result would be <hostaddress/>.
             a.appendText(L"");
             return a;
         },
         L"<hostaddress></hostaddress>\n"},
        {"text then empty child",
         [] {
             XmlNodeRef a = XmlNodeRef::newTopNode(L"a");
             a.appendText(L"t");
             a.appendChild(L"b");
             return a;
         },
         L"<a>\n\tt\n\t<b/>\n</a>\n"},
        {"empty text among children writes nothing",
         [] {
             XmlNodeRef a = XmlNodeRef::newTopNode(L"a");
             a.appendChild(L"b");
             // The empty text still sits between b and c in the tree, but must not produce a line
             // holding only a tab.
             a.appendText(L"");
             a.appendChild(L"c").appendText(L"v");
             return a;
         },
         L"<a>\n\t<b/>\n\t<c>v</c>\n</a>\n"},
        {"two texts are written on lines of their own",
         [] {
             XmlNodeRef a = XmlNodeRef::newTopNode(L"a");
             a.appendText(L"1");
             a.appendText(L"2");
             return a;
         },
         L"<a>\n\t1\n\t2\n</a>\n"},
        {"escaping in texts and attributes, names as they are",
         [] {
             XmlNodeRef a = XmlNodeRef::newTopNode(L"a&b");
             a.appendAttribute(L"q", L"\"'<>&");
             a.appendText(L"x & y <z> \"q\" 'a'\nline\x00e9");
             return a;
         },
         L"<a&b q=\"&quot;&apos;&lt;&gt;&amp;\">x &amp; y &lt;z&gt; &quot;q&quot; "
         L"&apos;a&apos;\nline\x00e9</a&b>\n"},
        {"each place escaped for itself",
         [] {
             XmlNodeRef a = XmlNodeRef::newTopNode(L"a\x0001");
             // Tab, line feed and carriage return become character references here, because an XML
             // parser turns the bare characters in an attribute value into spaces. The control
             // character has no legal form in XML 1.0 and becomes U+FFFD.
             a.appendAttribute(L"v", L"1\t2\n3\r4\x0005");
             // In a text, tab and line feed stay as they are; only the carriage return needs a
             // reference, since a parser would otherwise read it as a line feed.
             a.appendChild(L"b").appendText(L"x\ty\nz\r\xFFFF");
             a.appendText(L"\r");
             return a;
         },
         L"<a\xFFFD v=\"1&#9;2&#10;3&#13;4\xFFFD\">\n\t<b>x\ty\nz&#13;\xFFFD</b>\n\t&#13;\n"
         L"</a\xFFFD>\n"},
        {"nesting indents one tab per level",
         [] {
             XmlNodeRef a = XmlNodeRef::newTopNode(L"a");
             // appendChild returns the new child, so the chain goes down one level per call. d
             // lies three levels deep and gets three tabs, and its single text stays inline.
             a.appendChild(L"b").appendChild(L"c").appendChild(L"d").appendText(L"x");
             return a;
         },
         L"<a>\n\t<b>\n\t\t<c>\n\t\t\t<d>x</d>\n\t\t</c>\n\t</b>\n</a>\n"},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Serialize(c.build()), c.expected);
    }
}

TEST(XmlWriter, EscapesWhatEachPlaceCannotHold) {
    using C = XmlContext;
    // Where a letter a follows a \x escape, the literal is split in two, because the escape would
    // otherwise take the a as one more hex digit.
    const struct {
        const char* name;
        XmlContext context;
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {"empty", C::Text, L"", L""},
        {"plain", C::Text, L"plain", L"plain"},
        {"entities", C::Text, L"a&&b<>\"'", L"a&amp;&amp;b&lt;&gt;&quot;&apos;"},
        {"entities in a value", C::AttributeValue, L"&<>\"'", L"&amp;&lt;&gt;&quot;&apos;"},
        {"no entities in a name", C::Name, L"a&b", L"a&b"},
        {"tab and line feed stay in a text", C::Text, L"\t\n", L"\t\n"},
        {"carriage return in a text", C::Text, L"a\r\nb\r", L"a&#13;\nb&#13;"},
        {"tab, line feed, carriage return in a value", C::AttributeValue, L"\tx\ny\r",
         L"&#9;x&#10;y&#13;"},
        {"C0 controls", C::Text, L"\x0001\x0008\x000B\x000C\x000E\x001F.",
         L"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD."},
        {"C0 control in a value", C::AttributeValue, L"a\x0002", L"a\xFFFD"},
        {"C0 control in a name", C::Name, L"a\x0003", L"a\xFFFD"},
        {"U+FFFE and U+FFFF", C::Text, L"\xFFFE\xFFFF", L"\xFFFD\xFFFD"},
        {"characters XML allows stay", C::Text, L"\x007F\x0085\x00e9\x2028\xE000\xFFFC\xFFFD",
         L"\x007F\x0085\x00e9\x2028\xE000\xFFFC\xFFFD"},
        {"a surrogate pair stays", C::AttributeValue, L"\xD83D\xDE00", L"\xD83D\xDE00"},
        {"high surrogate at the end", C::Text, L"a\xD83D", L"a\xFFFD"},
        {"low surrogate first", C::Text,
         L"\xDE00"
         L"a",
         L"\xFFFD"
         L"a"},
        {"two highs, then a pair", C::Text, L"\xD800\xD83D\xDE00", L"\xFFFD\xD83D\xDE00"},
        {"low then high: both alone", C::Name, L"\xDC00\xD800", L"\xFFFD\xFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One unit more than escapedLength leaves room for the terminator. For the "entities"
        // case, 8 units in give 32 out, so dest has 33. The # filling makes a missing terminator
        // show up as extra characters in the comparison below.
        std::wstring dest(XmlNodeRef::escapedLength(c.in, c.context) + 1, L'#');
        XmlNodeRef::escapeText(&dest[0], c.in, c.context);
        EXPECT_EQ(dest.size() - 1, std::wcslen(c.out));
        EXPECT_EQ(std::wstring(dest.c_str()), c.out);
    }
}

TEST(XmlTree, OrderListAndCounts) {
    XmlNodeRef a = XmlNodeRef::newTopNode(L"a");
    a.appendText(L"t0");
    a.appendChild(L"c0");
    a.appendText(L"t1");
    a.appendChild(L"c1");
    const XmlNodeRecord* r = a.record();
    ASSERT_EQ(r->childCount, 2);
    ASSERT_EQ(r->textCount, 2);
    // An order entry is the item's index among its own kind times 4, plus 2 for a text or 0 for a
    // child. The four appends therefore give 2, 0, 6, 4.
    EXPECT_EQ(r->order[0], 0 * 4 + 2);
    EXPECT_EQ(r->order[1], 0 * 4 + 0);
    EXPECT_EQ(r->order[2], 1 * 4 + 2);
    EXPECT_EQ(r->order[3], 1 * 4 + 0);
    EXPECT_EQ(r->attribCount, 0);
}

TEST(XmlTree, ChildCountNamedIgnoresAsciiCaseOnly) {
    XmlNodeRef a = XmlNodeRef::newTopNode(L"a");
    a.appendChild(L"host");
    a.appendChild(L"host");
    a.appendChild(L"h\x00f4st");
    EXPECT_EQ(a.childCountNamed(L"HOST"), 2);
    // U+00D4 and U+00F4 differ by 0x20, just as H and h do, so folding that bit without a check
    // for ASCII letters would wrongly match here.
    EXPECT_EQ(a.childCountNamed(L"h\x00d4st"), 0);  // not an ASCII letter
    EXPECT_EQ(a.childCountNamed(L"h\x00f4st"), 1);
    EXPECT_EQ(a.childCountNamed(L"hos"), 0);
    EXPECT_EQ(Serialize(a), L"<a>\n\t<host/>\n\t<host/>\n\t<h\x00f4st/>\n</a>\n");
}

TEST(XmlTree, NullHandleDoesNothing) {
    XmlNodeRef none;
    EXPECT_TRUE(none.appendChild(L"b").isNull());
    none.appendAttribute(L"x", L"1");
    none.appendText(L"t");
    EXPECT_EQ(none.childCountNamed(L"b"), 0);
    EXPECT_EQ(none.serialize(nullptr), nullptr);
    TempDir dir;
    // Saving a null handle counts as success, yet must not leave a file behind.
    EXPECT_EQ(none.saveFile((dir / L"none.xml").c_str()), XML_OK);
    EXPECT_FALSE(orvex_test::FileExists(dir / L"none.xml"));
}

TEST(XmlLifetime, ReferenceCountsFollowHandles) {
    // The count covers records beyond this test's own, so the checks compare against the value at
    // the start.
    int32_t before = XmlNodeRef::liveRecordCount();
    {
        XmlNodeRef top = XmlNodeRef::newTopNode(L"a");
        EXPECT_EQ(top.record()->refCount, 1);
        XmlNodeRef child = top.appendChild(L"b");
        // One reference is held by the parent's child list, the other by the local handle.
        EXPECT_EQ(child.record()->refCount, 2);
        EXPECT_EQ(child.record()->parent, top.record());
        {
            XmlNodeRef copy = child;
            EXPECT_EQ(child.record()->refCount, 3);
            copy = copy;  // self-assignment keeps the count
            EXPECT_EQ(child.record()->refCount, 3);
            copy = top;
            EXPECT_EQ(child.record()->refCount, 2);
            // The two references are top and copy. The child's parent pointer is not counted; if
            // it were, parent and child would keep each other alive.
            EXPECT_EQ(top.record()->refCount, 2);
        }
        child = XmlNodeRef();
        EXPECT_EQ(top.record()->children[0].record()->refCount, 1);
        EXPECT_EQ(XmlNodeRef::liveRecordCount(), before + 2);
    }
    EXPECT_EQ(XmlNodeRef::liveRecordCount(), before);
}

TEST(XmlLifetime, ChildStillHeldSurvivesParentAsTopElement) {
    int32_t before = XmlNodeRef::liveRecordCount();
    XmlNodeRef kept;
    {
        XmlNodeRef top = XmlNodeRef::newTopNode(L"a");
        top.appendChild(L"gone").appendChild(L"deeper");
        kept = top.appendChild(L"b");
        kept.appendChild(L"c").appendText(L"x");
        kept.appendAttribute(L"k", L"v");
        // Five records: a, gone, deeper, b and c. Texts and attributes add none.
        EXPECT_EQ(XmlNodeRef::liveRecordCount(), before + 5);
    }
    // a, gone and deeper are freed; b and its child c stay.
    EXPECT_EQ(XmlNodeRef::liveRecordCount(), before + 2);
    // The parent pointer has to be cleared when a is freed, or it would point at released memory.
    EXPECT_EQ(kept.record()->parent, nullptr);
    EXPECT_EQ(kept.record()->refCount, 1);
    EXPECT_EQ(Serialize(kept), L"<b k=\"v\">\n\t<c>x</c>\n</b>\n");
    kept = XmlNodeRef();
    EXPECT_EQ(XmlNodeRef::liveRecordCount(), before);
}

TEST(XmlSaveFile, WritesBomHeaderAndUtf8) {
    TempDir dir;
    XmlNodeRef a = XmlNodeRef::newTopNode(L"a");
    a.appendAttribute(L"v", L"1.0");
    a.appendChild(L"os").appendText(L"Windows 7 SP1 x64 \x00e9\x20ac");
    std::wstring path = dir / L"out.xml";
    ASSERT_EQ(a.saveFile(path.c_str()), XML_OK);
    EXPECT_EQ(ReadFileBytes(path),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<a v=\"1.0\">\n\t<os>Windows 7 SP1 x64 \xC3\xA9\xE2\x82\xAC</os>\n</a>\n");
    // The 39 bytes include the line feed but not the three bytes of the byte order mark.
    EXPECT_EQ(std::string(kXmlHeaderLine).size(), 39u);

    // Saving again truncates.
    XmlNodeRef b = XmlNodeRef::newTopNode(L"b");
    ASSERT_EQ(b.saveFile(path.c_str()), XML_OK);
    // The second document is shorter than the first, so leftover bytes of the old one would show
    // here.
    EXPECT_EQ(ReadFileBytes(path),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<b/>\n");
}

TEST(XmlSaveFile, MissingFolderGivesOpenError) {
    TempDir dir;
    XmlNodeRef a = XmlNodeRef::newTopNode(L"a");
    std::wstring path = dir / L"no such folder\\out.xml";
    EXPECT_EQ(a.saveFile(path.c_str()), XML_ERR_OPEN_FOR_WRITE);
    EXPECT_FALSE(orvex_test::FileExists(path));
}

TEST(XmlSaveFile, FileOpenForWritingElsewhereGivesOpenError) {
    TempDir dir;
    std::wstring path = dir / L"busy.xml";
    // This handle shares the file for reading only, so any further open for writing fails while it
    // lives. It also creates the file, which rules out a missing path as the cause of the error.
    orvex_test::Handle other(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(other);
    EXPECT_EQ(XmlNodeRef::newTopNode(L"a").saveFile(path.c_str()), XML_ERR_OPEN_FOR_WRITE);
}

}  // namespace

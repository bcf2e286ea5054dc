/*
 * Checks the fragment tree and the character reference decoder by comparing what they give for
 * short markup strings with expected results. The table-driven tree cases go through outline,
 * which walks the nodes in document order and prints nesting, attributes and text on one line, so
 * that a whole tree compares as a string. The other tree tests ask for sizes, end indexes, text or
 * attributes directly. The decoder runs through decoded in both contexts, and its name table is
 * checked entry by entry.
 */
#include "harvest/fragment_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harvest/fragment_references.h"

namespace kelpmoor::fragment {
namespace {

// The tree in one line: elements as name[attributes](children), text in quotes.
std::string outline(std::string_view markup) {
    const Tree tree(markup);
    std::string out;
    // Holds the end index of each element still open, innermost last. An end index is the first
    // node after the element's contents, so an empty element at node 4 ends at 5.
    std::vector<std::uint32_t> ends;
    // Indexed by the tree's name number, so the order here must match those numbers. Numbers from
    // kOtherNames up print as x.
    static const char* const known[] = {
        "#text",    "a",      "div",  "img",  "li",    "p",      "span",  "script", "style",
        "template", "rt",     "rp",   "area", "base",  "br",     "col",   "embed",  "hr",
        "input",    "keygen", "link", "meta", "param", "source", "track", "wbr"};
    for (std::uint32_t node = 0; node < tree.size(); ++node) {
        // Several elements can end at one node, hence the loop. For a div holding a span holding
        // text, with more text behind, both elements end at node 3 and both brackets close before
        // that text.
        while (!ends.empty() && ends.back() == node) {
            out += ")";
            ends.pop_back();
        }
        if (!tree.is_element(node)) {
            out += "\"" + std::string(tree.text(node)) + "\"";
            continue;
        }
        out += tree.name(node) < kOtherNames ? known[tree.name(node)] : "x";
        // This list sets the printed order, so an id written before a class still comes after it.
        // Attributes not listed, such as src, do not show.
        for (const char* name : {"class", "id", "href", "checked", "data-x", "=odd"}) {
            // A bare attribute is present with an empty value and prints as [checked=], while a
            // missing one prints nothing.
            if (const auto value = tree.attribute(node, name)) {
                out += std::string("[") + name + "=" + std::string(*value) + "]";
            }
        }
        out += "(";
        ends.push_back(tree.end(node));
    }
    // Elements that run to the end of the tree end at size(), an index the loop does not visit, so
    // their brackets are closed here.
    while (!ends.empty()) {
        out += ")";
        ends.pop_back();
    }
    return out;
}

// A comment or a dropped tag splits the text around it into separate nodes, which is why adjacent
// quoted strings appear. A tag cut off by the end of input yields no element, but a "<" that
// starts no tag stays text.
TEST(FragmentTree, TokenizesEveryTagForm) {
    const struct {
        std::string markup;
        std::string outline;
    } cases[] = {
        {"plain", "\"plain\""},
        {"<div class=\"a b\" id='one' href=bare checked>t</div>",
         "div[class=a b][id=one][href=bare][checked=](\"t\")"},
        {"<DIV CLASS=\"up\">t</Div>", "div[class=up](\"t\")"},
        {"<div id = \"spaced\" class=\"x\"class=second>t</div>", "div[class=x][id=spaced](\"t\")"},
        {"<div class=\"first\" class=\"second\"></div>", "div[class=first]()"},
        {"<div class=\"a>b\" id='c\"d'>t</div>", "div[class=a>b][id=c\"d](\"t\")"},
        {"<div =odd=1 data-x>t</div>", "div[data-x=][=odd=1](\"t\")"},
        {"<div class data-x=\"&amp;\">t</div>", "div[class=][data-x=&](\"t\")"},
        {"<div id=x class>t</div>", "div[class=][id=x](\"t\")"},
        {"<span/>after", "span()\"after\""},
        {"<div/ class=\"slash\">in</div>", "div[class=slash](\"in\")"},
        {"a<!-- <p>hidden</p> -->b<!---->c<!-->d<!--->e", "\"a\"\"b\"\"c\"\"d\"\"e\""},
        {"<!DOCTYPE html><?xml version=\"1.0\"?>t<![CDATA[x]]>", "\"t\""},
        {"1 < 2 <3 <", "\"1 < 2 <3 <\""},
        {"a</ b>c</>d", "\"a\"\"c\"\"d\""},
        {"a</", "\"a</\""},
        {"<!-- never closed <p>x</p>", ""},
        {"text<div class=\"never closed", "\"text\""},
        {"<script>if (a<b) x = '</p><li>'; &amp;</script>t",
         "script(\"if (a<b) x = '</p><li>'; &amp;\")\"t\""},
        {"<STYLE>p{}</style >t", "style(\"p{}\")\"t\""},
        {"<script>never closed <p>", "script(\"never closed <p>\")"},
        {"<script></scripts></script>t", "script(\"</scripts>\")\"t\""},
    };
    for (const auto& c : cases) EXPECT_EQ(outline(c.markup), c.outline) << c.markup;
}

TEST(FragmentTree, BuildsTheLenientTree) {
    const struct {
        std::string markup;
        std::string outline;
    } cases[] = {
        // A start tag never closes an open element.
        {"<p>a<div>b</div>c</p>", "p(\"a\"div(\"b\")\"c\")"},
        {"<li>a<li>b</li>c</li>", "li(\"a\"li(\"b\")\"c\")"},
        {"<a>x<a>y</a>z</a>", "a(\"x\"a(\"y\")\"z\")"},
        {"<p>a<table><tr><td>b</td></tr>c</table>d</p>", "p(\"a\"x(x(x(\"b\"))\"c\")\"d\")"},
        // An end tag closes the nearest open element of its name and all opened inside it.
        {"<div>a<span>b<p>c</div>d", "div(\"a\"span(\"b\"p(\"c\")))\"d\""},
        {"<div><div>a</div>b</div>c", "div(div(\"a\")\"b\")\"c\""},
        // A stray end tag is ignored.
        {"<p>a</span>b</p>", "p(\"a\"\"b\")"},
        {"</div>a<p>b</li>c", "\"a\"p(\"b\"\"c\")"},
        // Void elements hold nothing; what is open at the end closes there.
        {"<p>a<br>b<img src=x>c<hr/>d", "p(\"a\"br()\"b\"img()\"c\"hr()\"d\")"},
        {"<div><span>open", "div(span(\"open\"))"},
        {"<p>a</br>b</p>", "p(\"a\"\"b\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(outline(c.markup), c.outline) << c.markup;
}

// The skipped elements lose their whole subtree, so the v inside the i inside the template is
// missing too. Node 0 is the paragraph.
TEST(FragmentTree, TextLeavesOutHiddenContents) {
    const std::string markup =
        "<p>a<!-- c --><b>b</b><script>s</script><style>t</style><template>u<i>v</i></template>"
        "<ruby>字<rp>(</rp><rt>zi</rt><rp>)</rp></ruby>&amp;</p>";
    const Tree tree(markup);
    std::string text;
    tree.append_text(0, text);
    EXPECT_EQ(text, "ab字&");
}

TEST(FragmentTree, DeepNestingNeedsNoRecursion) {
    constexpr std::size_t depth = 300'000;
    std::string markup;
    for (std::size_t i = 0; i < depth; ++i) markup += "<div>";
    markup += "deep";
    // Closes half of the elements and leaves 150,000 open at the end. Each stray span end tag
    // comes while at least 150,000 elements are open, so searching all of them each time would be
    // very slow.
    for (std::size_t i = 0; i < depth / 2; ++i) markup += "</span></div>";
    const Tree tree(markup);
    ASSERT_EQ(tree.size(), depth + 1);
    // The text is the last node, at index 300,000, so the outermost element, left open, and the
    // innermost, closed by a tag, both end at 300,001.
    EXPECT_EQ(tree.end(0), depth + 1);
    EXPECT_EQ(tree.end(depth - 1), depth + 1);
    std::string text;
    tree.append_text(0, text);
    EXPECT_EQ(text, "deep");
}

std::string decoded(std::string_view in, ReferenceContext context = ReferenceContext::text) {
    std::string out;
    decode_references(in, context, out);
    return out;
}

// Names are case-sensitive and only listed spellings match: AMP decodes, Amp does not. The
// twenty-digit number does not fit in 64 bits, so it must end as U+FFFD and not wrap round to some
// valid character.
TEST(FragmentReferences, DecodesNamedAndNumericReferences) {
    const struct {
        std::string in;
        std::string text;
        std::string attribute;
    } cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;&nbsp;", "&<>\"'\u00A0", "&<>\"'\u00A0"},
        {"&AMP;&Amp;", "&&Amp;", "&&Amp;"},
        // Legacy names stand without ";", matched longest first; in an attribute value they
        // stay as written before "=" or a letter or digit.
        {"&amp &ampx &notin; &notin &not", "& &x ∉ ¬in ¬", "& &ampx ∉ &notin ¬"},
        {"a?x=1&copy=2&lang=zh", "a?x=1©=2&lang=zh", "a?x=1&copy=2&lang=zh"},
        {"&frac12;&frac12 &middot", "½½ ·", "½½ ·"},
        {"&CounterClockwiseContourIntegral;&NotEqualTilde;", "∳≂̸", "∳≂̸"},
        {"&unknown; & &; &#; &#x; &#xg;", "&unknown; & &; &#; &#x; &#xg;",
         "&unknown; & &; &#; &#x; &#xg;"},
        {"&#65;&#x42;&#X43&#0067;", "ABCC", "ABCC"},
        {"&#128512;&#x1F600;", "😀😀", "😀😀"},
        // Zero, surrogates and values past U+10FFFF become U+FFFD; 0x80 to 0x9F read as
        // windows-1252, except where it defines nothing.
        {"&#0;&#xD800;&#xDFFF;&#x110000;&#99999999999999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
         "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"&#128;&#x9F;&#x81;&#150;", "€Ÿ\u0081–", "€Ÿ\u0081–"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(c.in), c.text) << c.in;
        EXPECT_EQ(decoded(c.in, ReferenceContext::attribute), c.attribute) << c.in;
    }
}

// The strict comparison rejects duplicates as well as wrong order. Names keep their ";" in the
// table, so the entries without one are the legacy names.
TEST(FragmentReferences, TableIsSortedAndComplete) {
    ASSERT_EQ(kNamedReferenceCount, 2231u);
    std::size_t legacy = 0;
    for (std::size_t i = 0; i < kNamedReferenceCount; ++i) {
        if (i > 0) {
            EXPECT_LT(kNamedReferences[i - 1].name, kNamedReferences[i].name);
        }
        if (!kNamedReferences[i].name.ends_with(';')) ++legacy;
    }
    EXPECT_EQ(legacy, 106u);
}

TEST(FragmentTree, DecodesReferencesInTextAndAttributes) {
    // The img is void, so the text after it is node 1. In the unquoted alt value the reference for
    // ">" does not end the tag; the literal ">" behind it does.
    const Tree tree("<img SRC=\"a/m&amp;ek=1&amp;kp=1\" alt=&lt;x&gt;>caf&eacute; &#x4E2D;");
    EXPECT_EQ(tree.attribute(0, "src"), "a/m&ek=1&kp=1");
    EXPECT_EQ(tree.attribute(0, "alt"), "<x>");
    EXPECT_EQ(tree.attribute(0, "title"), std::nullopt);
    EXPECT_EQ(tree.text(1), "café 中");
}

}  // namespace
}  // namespace kelpmoor::fragment

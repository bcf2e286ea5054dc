/*
 * Splits markup into text, start-tag and end-tag tokens, one per call of next(), without checking
 * that tags match. The position and the pending raw-text name carry over between calls: after a
 * script or style start tag the next call reads raw text up to the closing tag. Pieces are
 * offsets, into the markup where its text serves as it stands and into the caller's string where
 * it was lowercased or decoded, so reading a token needs both. Comments, doctypes and tags cut off
 * by the end yield no token.
 */
#include "harvest/fragment_tokenizer.h"

#include <cstring>
#include <stdexcept>

#include "harvest/fragment_references.h"

namespace kelpmoor::fragment {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Tokenizer::Tokenizer(std::string_view markup, std::string& owned) : in_(markup), owned_(owned) {
    if (markup.size() > kLargestMarkup) throw std::length_error("页面过大");
}

// Expects a "<" at `at`. The one in "a < b" and a final "</" are text; requiring a character after
// "</" is also what lets next() read in_[pos_ + 2].
bool Tokenizer::starts_markup(std::size_t at) const {
    if (at + 1 >= in_.size()) return false;
    const char c = in_[at + 1];
    return is_letter(c) || c == '!' || c == '?' || (c == '/' && at + 2 < in_.size());
}

// Lowercases ASCII letters only and copies only when needed: "div" stays a slice of the markup,
// "DIV" adds "div" to owned_. The last field says which of the two the offset refers to.
Piece Tokenizer::name_at(std::size_t begin, std::size_t end) {
    bool has_upper = false;
    for (std::size_t i = begin; i < end; ++i) has_upper |= in_[i] >= 'A' && in_[i] <= 'Z';
    if (!has_upper) {
        return {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin), false};
    }
    const auto offset = static_cast<std::uint32_t>(owned_.size());
    for (std::size_t i = begin; i < end; ++i) owned_ += lower(in_[i]);
    return {offset, static_cast<std::uint32_t>(end - begin), true};
}

Piece Tokenizer::decoded(std::size_t begin, std::size_t end, bool in_attribute) {
    const std::string_view text = in_.substr(begin, end - begin);
    if (text.find('&') == std::string_view::npos) {
        return {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(text.size()), false};
    }
    const std::size_t offset = owned_.size();
    decode_references(text, in_attribute ? ReferenceContext::attribute : ReferenceContext::text,
                      owned_);
    // A reference never writes more than four bytes for the two or more it replaces.
    if (owned_.size() > 3 * kLargestMarkup) throw std::length_error("页面过大");
    return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(owned_.size() - offset),
            true};
}

Token Tokenizer::next() {
    while (true) {
        if (!raw_text_end_.empty()) {
            // read_raw_text clears raw_text_end_, so an empty body, as in "<script></script>",
            // gives no token and the loop moves on to the closing tag.
            Token token = read_raw_text();
            if (token.text.size > 0) return token;
            continue;
        }
        // A default token reports the end, also after a tag that the markup cuts off, since
        // read_tag then leaves pos_ at the end.
        if (pos_ >= in_.size()) return {};
        if (in_[pos_] != '<' || !starts_markup(pos_)) return read_text();
        const char c = in_[pos_ + 1];
        Token token;
        if (is_letter(c)) {
            if (read_tag(false, token)) return token;
        } else if (c == '/') {
            if (is_letter(in_[pos_ + 2])) {
                if (read_tag(true, token)) return token;
            } else {
                skip_to_tag_end();  // "</>" and "</ ..." hold nothing
            }
        } else if (c == '!' && in_.substr(pos_ + 2, 2) == "--") {
            skip_comment();
        } else {
            skip_to_tag_end();  // a doctype, a processing instruction or another "<!...>"
        }
    }
}

std::size_t Tokenizer::next_open_bracket(std::size_t at) const {
    if (at >= in_.size()) return in_.size();
    const void* found = std::memchr(in_.data() + at, '<', in_.size() - at);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - in_.data())
                 : in_.size();
}

// A stray "<" stays inside the token: "a < b <i>" gives "a < b ". A comment splits text, so
// "a<!--x-->b" gives two tokens.
Token Tokenizer::read_text() {
    const std::size_t begin = pos_;
    std::size_t at = pos_ + 1;  // the first character is text even when it is a "<"
    while ((at = next_open_bracket(at)) < in_.size() && !starts_markup(at)) ++at;
    pos_ = at;
    Token token;
    token.kind = Token::Kind::text;
    token.text = decoded(begin, at, false);
    return token;
}

// Raw text runs to "</script" or "</style" (any case) followed by white space, "/" or ">", or to
// the end of the markup. Its references stay as written.
Token Tokenizer::read_raw_text() {
    const std::string_view name = raw_text_end_;
    const std::size_t begin = pos_;
    std::size_t at = pos_;
    while ((at = next_open_bracket(at)) < in_.size()) {
        // Index of the character behind the name, at + 8 for "script". Keeping it within the size
        // keeps the comparison below inside the markup; "</scripts" does not close, because of the
        // "s" found there.
        const std::size_t after = at + 2 + name.size();
        bool closes =
            at + 1 < in_.size() && in_[at + 1] == '/' && after <= in_.size() &&
            (after == in_.size() || is_space(in_[after]) || in_[after] == '/' || in_[after] == '>');
        for (std::size_t i = 0; closes && i < name.size(); ++i) {
            closes = lower(in_[at + 2 + i]) == name[i];
        }
        if (closes) break;
        ++at;
    }
    // pos_ stays on the "<" of the closing tag, which next() then reads as an ordinary end tag.
    raw_text_end_ = {};
    pos_ = at;
    Token token;
    token.kind = Token::Kind::text;
    token.text = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at - begin), false};
    return token;
}

// Returns false when the markup ends before the ">"; `token` is then partly filled and must be
// dropped.
bool Tokenizer::read_tag(bool end_tag, Token& token) {
    const std::size_t name_begin = pos_ + (end_tag ? 2 : 1);
    std::size_t at = name_begin;
    while (at < in_.size() && !is_space(in_[at]) && in_[at] != '/' && in_[at] != '>') ++at;
    token.kind = end_tag ? Token::Kind::end_tag : Token::Kind::start_tag;
    token.text = name_at(name_begin, at);
    pos_ = at;
    if (!read_attributes(token)) {  // the markup ended inside the tag
        pos_ = in_.size();
        return false;
    }
    // An end tag reports its name alone; the reset discards whatever attributes were read on the
    // way to its ">".
    if (end_tag) {
        const Piece name = token.text;
        token = {};
        token.kind = Token::Kind::end_tag;
        token.text = name;
        return true;
    }
    // Raw text may start only now that pos_ is behind the ">", and "<script/>" does not start it.
    // The name is compared in the markup because token.text may refer to owned_.
    if (!token.self_closing) {
        const std::string_view name = in_.substr(name_begin, at - name_begin);
        const auto named = [&](std::string_view wanted) {
            if (name.size() != wanted.size()) return false;
            for (std::size_t i = 0; i < name.size(); ++i) {
                if (lower(name[i]) != wanted[i]) return false;
            }
            return true;
        };
        if (named("script")) raw_text_end_ = "script";
        if (named("style")) raw_text_end_ = "style";
    }
    return true;
}

bool Tokenizer::read_attributes(Token& token) {
    const std::size_t begin = pos_;
    AttributeSpan span;
    while (true) {
        // Taken before each step, so the attribute span ends behind the last attribute: for `<a
        // href="x" />` it is ` href="x"`, without the space and "/>".
        const std::size_t before = pos_;
        switch (read_attribute(in_, pos_, span)) {
            case AttributeStep::attribute:
                // The first class attribute wins; other values stay undecoded in the attribute
                // span.
                if (!token.has_class && span.name.size() == 5 && lower(span.name[0]) == 'c' &&
                    lower(span.name[1]) == 'l' && lower(span.name[2]) == 'a' &&
                    lower(span.name[3]) == 's' && lower(span.name[4]) == 's') {
                    // Works for a class without a value too, because read_attribute gives it an
                    // empty slice at a real place; a default view would have no offset in the
                    // markup.
                    const auto at = static_cast<std::size_t>(span.value.data() - in_.data());
                    token.class_value = decoded(at, at + span.value.size(), true);
                    token.has_class = true;
                }
                continue;
            case AttributeStep::markup_end:
                return false;
            case AttributeStep::self_closing_tag_end:
                token.self_closing = true;
                [[fallthrough]];
            case AttributeStep::tag_end:
                // What lies between the name and the ">" or "/>".
                token.attributes = {static_cast<std::uint32_t>(begin),
                                    static_cast<std::uint32_t>(before - begin), false};
                return true;
        }
    }
}

// Moves `pos` past what it reads; `span` is meaningful only when the result is attribute. No
// tokenizer state is used, so it can also walk a bare attribute span, where markup_end is the
// normal end.
AttributeStep read_attribute(std::string_view in, std::size_t& pos, AttributeSpan& span) {
    const std::size_t size = in.size();
    while (true) {
        while (pos < size && is_space(in[pos])) ++pos;
        if (pos >= size) return AttributeStep::markup_end;
        if (in[pos] == '>') {
            ++pos;
            return AttributeStep::tag_end;
        }
        // A "/" not followed by ">" merely separates attributes, as white space does.
        if (in[pos] != '/') break;
        ++pos;
        if (pos < size && in[pos] == '>') {
            ++pos;
            return AttributeStep::self_closing_tag_end;
        }
    }
    // A name runs to white space, "/", ">" or "="; a leading "=" belongs to it.
    const std::size_t name_begin = pos++;
    while (pos < size && !is_space(in[pos]) && in[pos] != '/' && in[pos] != '>' && in[pos] != '=') {
        ++pos;
    }
    span.name = in.substr(name_begin, pos - name_begin);
    span.value = in.substr(pos, 0);  // empty, but still a place in the markup
    // Looks ahead for "=" without moving pos, so in "a b" the space is left for the next call,
    // while "a = b" is one attribute.
    std::size_t after_name = pos;
    while (after_name < size && is_space(in[after_name])) ++after_name;
    if (after_name >= size || in[after_name] != '=') return AttributeStep::attribute;
    pos = after_name + 1;
    while (pos < size && is_space(in[pos])) ++pos;
    if (pos < size && (in[pos] == '"' || in[pos] == '\'')) {
        // Inside quotes ">" and "/" are data. With no closing quote the rest of the markup is
        // consumed and the tag is lost.
        const std::size_t close = in.find(in[pos], pos + 1);
        if (close == std::string_view::npos) {
            pos = size;
            return AttributeStep::markup_end;
        }
        span.value = in.substr(pos + 1, close - pos - 1);
        pos = close + 1;
    } else {
        // An unquoted value keeps "/": `<br class=a/>` has the value "a/" and is not self-closing.
        const std::size_t value_begin = pos;
        while (pos < size && !is_space(in[pos]) && in[pos] != '>') ++pos;
        span.value = in.substr(value_begin, pos - value_begin);
    }
    return AttributeStep::attribute;
}

// "<!--" up to "-->"; "<!-->" and "<!--->" are whole comments. An open comment runs to the end.
void Tokenizer::skip_comment() {
    const std::size_t body = pos_ + 4;
    // next() has already seen "<!--", so body is at most the size and substr cannot throw.
    if (in_.substr(body, 1) == ">") {
        pos_ = body + 1;
        return;
    }
    if (in_.substr(body, 2) == "->") {
        pos_ = body + 2;
        return;
    }
    const std::size_t close = in_.find("-->", body);
    pos_ = close == std::string_view::npos ? in_.size() : close + 3;
}

// Quotes do not count here: the first ">" ends the skip, and without one the rest of the markup is
// passed over.
void Tokenizer::skip_to_tag_end() {
    const std::size_t close = in_.find('>', pos_ + 1);
    pos_ = close == std::string_view::npos ? in_.size() : close + 1;
}

}  // namespace kelpmoor::fragment

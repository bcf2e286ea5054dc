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

Tokenizer::Tokenizer(std::string_view markup, std::string& owned,
                     std::vector<Attribute>& attributes)
    : in_(markup), owned_(owned), attributes_(attributes) {
    if (markup.size() > kLargestMarkup) throw std::length_error("页面过大");
}

bool Tokenizer::starts_markup(std::size_t at) const {
    if (at + 1 >= in_.size()) return false;
    const char c = in_[at + 1];
    return is_letter(c) || c == '!' || c == '?' || (c == '/' && at + 2 < in_.size());
}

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

Piece Tokenizer::decoded(std::size_t begin, std::size_t end, bool attribute) {
    const std::string_view text = in_.substr(begin, end - begin);
    if (text.find('&') == std::string_view::npos) {
        return {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(text.size()), false};
    }
    const std::size_t offset = owned_.size();
    decode_references(text, attribute ? ReferenceContext::attribute : ReferenceContext::text,
                      owned_);
    // A reference never writes more than four bytes for the two or more it replaces.
    if (owned_.size() > 3 * kLargestMarkup) throw std::length_error("页面过大");
    return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(owned_.size() - offset),
            true};
}

Token Tokenizer::next() {
    while (true) {
        if (!raw_text_end_.empty()) {
            Token token = read_raw_text();
            if (token.text.size > 0) return token;
            continue;
        }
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

Token Tokenizer::read_text() {
    const std::size_t begin = pos_;
    std::size_t at = pos_ + 1;  // the first character is text even when it is a "<"
    while (true) {
        const void* found =
            at < in_.size() ? std::memchr(in_.data() + at, '<', in_.size() - at) : nullptr;
        if (!found) {
            at = in_.size();
            break;
        }
        at = static_cast<std::size_t>(static_cast<const char*>(found) - in_.data());
        if (starts_markup(at)) break;
        ++at;
    }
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
    while (true) {
        const void* found =
            at < in_.size() ? std::memchr(in_.data() + at, '<', in_.size() - at) : nullptr;
        if (!found) {
            at = in_.size();
            break;
        }
        at = static_cast<std::size_t>(static_cast<const char*>(found) - in_.data());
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
    raw_text_end_ = {};
    pos_ = at;
    Token token;
    token.kind = Token::Kind::text;
    token.text = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at - begin), false};
    return token;
}

bool Tokenizer::read_tag(bool end_tag, Token& token) {
    const std::size_t name_begin = pos_ + (end_tag ? 2 : 1);
    std::size_t at = name_begin;
    while (at < in_.size() && !is_space(in_[at]) && in_[at] != '/' && in_[at] != '>') ++at;
    token.kind = end_tag ? Token::Kind::end_tag : Token::Kind::start_tag;
    token.text = name_at(name_begin, at);
    token.first_attribute = static_cast<std::uint32_t>(attributes_.size());
    pos_ = at;
    read_attributes(token);
    if (pos_ > in_.size()) {  // the markup ended inside the tag
        pos_ = in_.size();
        attributes_.resize(token.first_attribute);
        return false;
    }
    if (end_tag) {
        attributes_.resize(token.first_attribute);
        token.attribute_count = 0;
        token.self_closing = false;
        return true;
    }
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

// Reads attributes up to and past the closing ">". Leaves pos_ beyond the end of the markup when
// the markup ends first.
void Tokenizer::read_attributes(Token& token) {
    const std::size_t size = in_.size();
    while (true) {
        while (pos_ < size && is_space(in_[pos_])) ++pos_;
        if (pos_ >= size) {
            pos_ = size + 1;
            return;
        }
        if (in_[pos_] == '>') {
            ++pos_;
            return;
        }
        if (in_[pos_] == '/') {
            ++pos_;
            if (pos_ < size && in_[pos_] == '>') {
                token.self_closing = true;
                ++pos_;
                return;
            }
            continue;
        }
        // A name runs to white space, "/", ">" or "="; a leading "=" belongs to it.
        const std::size_t name_begin = pos_++;
        while (pos_ < size && !is_space(in_[pos_]) && in_[pos_] != '/' && in_[pos_] != '>' &&
               in_[pos_] != '=') {
            ++pos_;
        }
        Attribute attribute{name_at(name_begin, pos_), {}};
        std::size_t after_name = pos_;
        while (after_name < size && is_space(in_[after_name])) ++after_name;
        if (after_name < size && in_[after_name] == '=') {
            pos_ = after_name + 1;
            while (pos_ < size && is_space(in_[pos_])) ++pos_;
            if (pos_ < size && (in_[pos_] == '"' || in_[pos_] == '\'')) {
                const std::size_t close = in_.find(in_[pos_], pos_ + 1);
                if (close == std::string_view::npos) {
                    pos_ = size + 1;
                    return;
                }
                attribute.value = decoded(pos_ + 1, close, true);
                pos_ = close + 1;
            } else {
                const std::size_t value_begin = pos_;
                while (pos_ < size && !is_space(in_[pos_]) && in_[pos_] != '>') ++pos_;
                attribute.value = decoded(value_begin, pos_, true);
            }
        }
        attributes_.push_back(attribute);
        ++token.attribute_count;
    }
}

// "<!--" up to "-->"; "<!-->" and "<!--->" are whole comments. An open comment runs to the end.
void Tokenizer::skip_comment() {
    const std::size_t body = pos_ + 4;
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

void Tokenizer::skip_to_tag_end() {
    const std::size_t close = in_.find('>', pos_ + 1);
    pos_ = close == std::string_view::npos ? in_.size() : close + 1;
}

}  // namespace kelpmoor::fragment

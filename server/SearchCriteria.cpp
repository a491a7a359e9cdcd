/*
 * Turns search text into a tree of relations and tests object classes against it. The text is
 * split into tokens, a recursive descent parser builds the nodes from them, and evaluation walks
 * the finished tree with the class as its only input. Both the quoted values and the tested class
 * are lower-cased, so comparisons can be plain string compares. A failure at any step yields no
 * criteria rather than a partial tree.
 */
#include "server/SearchCriteria.h"

#include <vector>

namespace lv {

// And and Or use `left` and `right`, Exists uses `exists`, and the other kinds use `value`. Nodes
// are const once joined, so copies of the criteria can share one tree.
struct SearchCriteria::Node {
    enum class Kind { And, Or, Equal, NotEqual, Contains, NotContains, DerivedFrom, Exists } kind;
    std::string value;  // the relations' quoted value, lower-cased
    bool exists = true;
    std::shared_ptr<const Node> left, right;
};

namespace {

using Node = SearchCriteria::Node;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

struct Token {
    enum class Kind { Open, Close, Quoted, Word } kind;
    std::string text;
};

// Splits at whitespace, parentheses and quotes. An operator is an ordinary word, so `upnp:class =
// "x"` gives word, word, quoted, while `upnp:class=` without a space is a single word that the
// parser refuses.
std::optional<std::vector<Token>> tokenize(std::string_view s) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '(' || c == ')') {
            out.push_back({c == '(' ? Token::Kind::Open : Token::Kind::Close, {}});
            ++i;
        } else if (c == '"') {
            std::string text;
            for (++i;; ++i) {
                if (i >= s.size()) return std::nullopt;  // unterminated
                // A backslash takes the next character literally, so an escaped quote does not end
                // the value; a backslash as the last character is kept and the text then counts as
                // unterminated.
                if (s[i] == '\\' && i + 1 < s.size()) {
                    text += s[++i];
                } else if (s[i] == '"') {
                    ++i;
                    break;
                } else {
                    text += s[i];
                }
            }
            out.push_back({Token::Kind::Quoted, std::move(text)});
        } else {
            std::size_t start = i;
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n' && s[i] != '(' &&
                   s[i] != ')' && s[i] != '"')
                ++i;
            out.push_back({Token::Kind::Word, std::string(s.substr(start, i - start))});
        }
    }
    return out;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::shared_ptr<const Node> all() {
        auto node = orExpr();
        // Leftover tokens, such as a surplus closing parenthesis, refuse the whole text.
        if (!node || pos_ != t_.size()) return nullptr;
        return node;
    }

private:
    bool word(const char* w) const {
        return pos_ < t_.size() && t_[pos_].kind == Token::Kind::Word && lower(t_[pos_].text) == w;
    }
    std::shared_ptr<const Node> join(Node::Kind kind, std::shared_ptr<const Node> a, std::shared_ptr<const Node> b) {
        auto n = std::make_shared<Node>();
        n->kind = kind;
        n->left = std::move(a);
        n->right = std::move(b);
        return n;
    }
    // `next` joined by the word `op` ("or" binds looser than "and").
    std::shared_ptr<const Node> chain(const char* op, Node::Kind kind, std::shared_ptr<const Node> (Parser::*next)()) {
        // Repeated operators group to the left, and since orExpr takes whole andExpr results, `A
        // or B and C` becomes Or(A, And(B, C)).
        auto node = (this->*next)();
        while (node && word(op)) {
            ++pos_;
            auto right = (this->*next)();
            if (!right) return nullptr;
            node = join(kind, node, right);
        }
        return node;
    }
    std::shared_ptr<const Node> orExpr() { return chain("or", Node::Kind::Or, &Parser::andExpr); }
    std::shared_ptr<const Node> andExpr() { return chain("and", Node::Kind::And, &Parser::factor); }
    std::shared_ptr<const Node> factor() {
        // Bounds the recursion that nested parentheses cause: 63 around a relation pass, a 64th
        // does not. Failure returns leave depth_ raised, which does not matter because a null ends
        // the whole parse.
        if (++depth_ > 64 || pos_ >= t_.size()) return nullptr;
        if (t_[pos_].kind == Token::Kind::Open) {
            ++pos_;
            auto node = orExpr();
            if (!node || pos_ >= t_.size() || t_[pos_].kind != Token::Kind::Close) return nullptr;
            ++pos_;
            --depth_;
            return node;
        }
        auto node = relation();
        --depth_;
        return node;
    }
    std::shared_ptr<const Node> relation() {
        // A relation is three tokens; the check must come before the references below, which would
        // otherwise reach past the end.
        if (pos_ + 3 > t_.size()) return nullptr;
        const Token& property = t_[pos_];
        const Token& op = t_[pos_ + 1];
        const Token& value = t_[pos_ + 2];
        // Only the class is evaluated; it is what the server advertises.
        if (property.kind != Token::Kind::Word || lower(property.text) != "upnp:class") return nullptr;
        if (op.kind != Token::Kind::Word) return nullptr;
        auto n = std::make_shared<Node>();
        const std::string o = lower(op.text);
        if (o == "exists") {
            if (value.kind != Token::Kind::Word) return nullptr;
            std::string v = lower(value.text);
            if (v != "true" && v != "false") return nullptr;
            n->kind = Node::Kind::Exists;
            n->exists = v == "true";
        } else {
            if (value.kind != Token::Kind::Quoted) return nullptr;
            if (o == "=") n->kind = Node::Kind::Equal;
            else if (o == "!=") n->kind = Node::Kind::NotEqual;
            else if (o == "contains") n->kind = Node::Kind::Contains;
            else if (o == "doesnotcontain") n->kind = Node::Kind::NotContains;
            else if (o == "derivedfrom") n->kind = Node::Kind::DerivedFrom;
            else return nullptr;
            n->value = lower(value.text);
        }
        pos_ += 3;
        return n;
    }

    std::vector<Token> t_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

bool evaluate(const Node& n, const std::string& cls) {
    switch (n.kind) {
    case Node::Kind::And: return evaluate(*n.left, cls) && evaluate(*n.right, cls);
    case Node::Kind::Or: return evaluate(*n.left, cls) || evaluate(*n.right, cls);
    case Node::Kind::Equal: return cls == n.value;
    case Node::Kind::NotEqual: return cls != n.value;
    case Node::Kind::Contains: return cls.find(n.value) != std::string::npos;
    case Node::Kind::NotContains: return cls.find(n.value) == std::string::npos;
    case Node::Kind::DerivedFrom:
        // The prefix must end at a dot or at the class's end: "object.item" matches
        // "object.item.videoitem" but not "object.items". A class shorter than the value fails the
        // compare, so the index stays in range.
        return cls.compare(0, n.value.size(), n.value) == 0 &&
               (cls.size() == n.value.size() || cls[n.value.size()] == '.');
    case Node::Kind::Exists: return n.exists;  // every object has a class
    }
    return false;
}

} // namespace

std::optional<SearchCriteria> SearchCriteria::parse(std::string_view text) {
    auto tokens = tokenize(text);
    if (!tokens || tokens->empty()) return std::nullopt;
    Parser parser(std::move(*tokens));
    auto root = parser.all();
    if (!root) return std::nullopt;
    SearchCriteria criteria;
    criteria.root_ = std::move(root);
    return criteria;
}

bool SearchCriteria::matches(std::string_view upnpClass) const {
    // Criteria made without parse have no root and match nothing.
    return root_ && evaluate(*root_, lower(upnpClass));
}

} // namespace lv

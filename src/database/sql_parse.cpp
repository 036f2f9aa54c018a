// The SELECT statement reader: tokens, grammar and the checks made while
// reading, in the order sql_grammar.md gives.
#include <cstring>

#include "database/sql_engine.h"

namespace vexa {

namespace {

// kBad: a quote or bracket left open, or a number that does not read as
// one; no rule of the grammar takes it, so it fails where it stands.
enum TokenKind { kEnd, kSymbol, kBracketName, kQuoted, kDoubleQuoted, kNumber, kWord, kBad };

struct Token {
    TokenKind kind = kEnd;
    std::string text;  // without quotes or brackets
    DbValue number;    // kNumber: its value
};

// Keeps a parsed number as typed bytes in host byte order: doubles stay 8-byte doubles, and
// integers become 4-byte INTEGER when they fit in int32 and 8-byte INT64 otherwise, so 42 takes 4
// bytes while 5000000000 takes 8.
DbValue NumberValue(const sqlv::Value &v) {
    DbValue out;
    if (v.type == VEXA_DB_DOUBLE) {
        out.type = VEXA_DB_DOUBLE;
        out.bytes.assign(reinterpret_cast<const char *>(&v.d), sizeof v.d);
    } else if (v.i >= INT32_MIN && v.i <= INT32_MAX) {
        int32_t x = int32_t(v.i);
        out.type = VEXA_DB_INTEGER;
        out.bytes.assign(reinterpret_cast<const char *>(&x), sizeof x);
    } else {
        out.type = VEXA_DB_INT64;
        out.bytes.assign(reinterpret_cast<const char *>(&v.i), sizeof v.i);
    }
    return out;
}

// Every byte up to and including the space character, control characters among them, counts as
// whitespace between tokens.
bool IsSpace(unsigned char c) { return c <= ' '; }
// strchr also matches the terminating zero, so the c != 0 test keeps a NUL byte from being taken
// as a symbol.
bool IsSymbolStart(unsigned char c) { return std::strchr("<>(),.=", c) != nullptr && c != 0; }
// Ends a bare word. '-', '*' and '$' are not separators, so they stay inside a word token.
bool IsSeparator(unsigned char c) { return IsSpace(c) || IsSymbolStart(c) || c == '\'' || c == '"' || c == '['; }

// Splits the whole statement into tokens before any grammar check. Unclosed quotes or brackets and
// unreadable numbers become kBad tokens instead of stopping the scan.
std::vector<Token> Tokenize(const std::string &s) {
    std::vector<Token> out;
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = s[i];
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        Token t;
        if (IsSymbolStart(c)) {
            t.kind = kSymbol;
            t.text = std::string(1, char(c));
            // Only "<=", "<>" and ">=" are joined into two-character symbols; every other symbol
            // is a single byte.
            if ((c == '<' && i + 1 < n && (s[i + 1] == '=' || s[i + 1] == '>')) ||
                (c == '>' && i + 1 < n && s[i + 1] == '='))
                t.text += s[++i];
            ++i;
        } else if (c == '[') {
            t.kind = kBracketName;
            // Bracket names have no escape: the first ']' closes them. Without one, the rest of
            // the input becomes a kBad token.
            size_t close = s.find(']', i + 1);
            if (close == std::string::npos) {
                close = n;
                t.kind = kBad;
            }
            t.text = s.substr(i + 1, close - i - 1);
            i = close < n ? close + 1 : n;
        } else if (c == '\'') {
            t.kind = kBad;  // until the closing quote
            ++i;
            while (i < n) {
                if (s[i] == '\'') {
                    // A doubled quote inside a single-quoted string stands for one quote, so
                    // 'it''s' gives the text it's.
                    if (i + 1 < n && s[i + 1] == '\'') {
                        t.text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    t.kind = kQuoted;
                    break;
                }
                t.text += s[i++];
            }
        } else if (c == '"') {
            t.kind = kDoubleQuoted;
            // Double-quoted text has no escape; it runs to the next '"'.
            size_t close = s.find('"', i + 1);
            if (close == std::string::npos) {
                close = n;
                t.kind = kBad;
            }
            t.text = s.substr(i + 1, close - i - 1);
            i = close < n ? close + 1 : n;
        } else if ((c >= '0' && c <= '9') || c == '-') {
            t.kind = kNumber;
            size_t start = i++;
            // A number runs to whitespace, a quote, a bracket or one of these symbols, but not
            // '.', so "1.5" and "-3" are single tokens. "12abc" is also one token, and it fails
            // ParseNumber and becomes kBad.
            while (i < n && !IsSpace(s[i]) && std::strchr("<>(),=", s[i]) == nullptr && s[i] != '\'' &&
                   s[i] != '"' && s[i] != '[')
                ++i;
            t.text = s.substr(start, i - start);
            sqlv::Value v;
            if (sqlv::ParseNumber(t.text.data(), t.text.size(), &v)) t.number = NumberValue(v);
            else t.kind = kBad;
        } else {
            // Anything else, "*" included, is read as a word up to the next separator, so "t.*"
            // gives the word t, the symbol "." and the word "*".
            t.kind = kWord;
            size_t start = i;
            while (i < n && !IsSeparator(s[i])) ++i;
            t.text = s.substr(start, i - start);
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Folds only ASCII a-z to upper case. Bytes from 0x80 up must match exactly.
bool EqualsNoCase(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// Bare words that are never accepted as identifiers. A bracketed name skips this check, so [FROM]
// is allowed.
const char *const kReserved[] = {"SELECT", "FROM", "WHERE", "ORDER", "GROUP", "BY", "AND", "OR",
                                 "NOT", "LIKE", "IS", "NULL", "ASC", "DESC"};

// Matches in any case, so "from" and "From" are reserved as well.
bool IsReserved(const std::string &w) {
    for (const char *r : kReserved)
        if (EqualsNoCase(w, r)) return true;
    return false;
}

// A letter, "_" or any byte of a multi-byte character first; then also
// digits, "$" and "#".
bool ValidIdentifier(const Token &t) {
    // A bracketed name needs only to be non-empty. Its characters are not checked.
    if (t.kind == kBracketName) return !t.text.empty();
    if (t.kind != kWord || t.text.empty() || IsReserved(t.text)) return false;
    for (size_t i = 0; i < t.text.size(); ++i) {
        unsigned char c = t.text[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        bool other = (c >= '0' && c <= '9') || c == '$' || c == '#';
        // Digits, '$' and '#' are refused in the first position; for example "a1" passes and "$a"
        // fails.
        if (!letter && !(i > 0 && other)) return false;
    }
    return true;
}

// Conditions deeper than this are refused: trees are walked recursively.
constexpr size_t kMaxConditionTerms = 256;

// Walks the token vector once with pos_ as the cursor and records the first failure in error_.
// Each rule moves pos_ only past the tokens it accepted.
class Parser {
public:
    Parser(const std::string &sql, SqlError *error) : tokens_(Tokenize(sql)), error_(error) {}

    // Clauses must come in the order SELECT, FROM, WHERE, ORDER BY and GROUP BY, each of the last
    // three being optional. ORDER BY and GROUP BY together are refused in either order, and any
    // token left after the last clause fails the statement.
    bool Statement(SqlStatement *st) {
        if (!IsWord("SELECT")) return Fail(200, "Expected 'SELECT'");
        ++pos_;
        if (!SelectList(st)) return false;
        if (!Tables(st)) return false;
        if (IsWord("WHERE")) {
            ++pos_;
            if (!Condition(&st->where)) return false;
        }
        if (IsWord("ORDER")) {
            ++pos_;
            if (!ExpectBy()) return false;
            if (!OrderItems(st)) return false;
            if (IsWord("GROUP")) return Fail(201, "ORDER BY can't be used in conjunction with GROUP BY");
        }
        if (IsWord("GROUP")) {
            ++pos_;
            if (!ExpectBy()) return false;
            if (!ColumnRef(&st->group, "Invalid GROUP BY column", "Invalid GROUP BY column")) return false;
            st->grouped = true;
            // GROUP BY takes exactly one column; a following comma is refused instead of being
            // read as a second column.
            if (IsSymbol(",")) return Fail(201, "Only single GROUP BY columns currently supported");
            if (IsWord("ORDER")) return Fail(201, "ORDER BY can't be used in conjunction with GROUP BY");
        }
        if (Peek().kind != kEnd) return Fail(200, "Expecting ','");
        return true;
    }

private:
    // Looking past the last token gives a shared kEnd token, so two- and three-token lookaheads
    // never index beyond tokens_.
    const Token &Peek(size_t ahead = 0) const {
        static const Token end;
        return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : end;
    }
    bool IsWord(const char *w, size_t ahead = 0) const {
        return Peek(ahead).kind == kWord && EqualsNoCase(Peek(ahead).text, w);
    }
    bool IsSymbol(const char *s, size_t ahead = 0) const {
        return Peek(ahead).kind == kSymbol && Peek(ahead).text == s;
    }
    // The only place that writes error_. Every caller returns its false straight back up, so the
    // first failure stops the parse.
    bool Fail(int32_t code, std::string message) {
        error_->code = code;
        error_->message = std::move(message);
        return false;
    }
    bool ExpectBy() {
        if (!IsWord("BY")) return Fail(200, "Expecting 'BY'");
        ++pos_;
        return true;
    }

    // name | table "." name | table "." "*"
    bool ColumnRef(SqlColumnRef *ref, const char *badName, const char *badQualifier, bool allowStar = false) {
        // A "." as the next token marks a qualified name; the first token is then checked as the
        // table part and reported with badQualifier.
        const Token &first = Peek();
        if (IsSymbol(".", 1)) {
            if (!ValidIdentifier(first)) return Fail(201, badQualifier);
            ref->table = first.text;
            pos_ += 2;
            const Token &second = Peek();
            // "t.*" is accepted only where allowStar is set, which is the plain select list.
            if (allowStar && second.kind == kWord && second.text == "*") {
                ref->name = "*";
                ++pos_;
                return true;
            }
            if (!ValidIdentifier(second)) return Fail(201, badName);
            ref->name = second.text;
            ++pos_;
            return true;
        }
        if (!ValidIdentifier(first)) return Fail(201, badName);
        ref->name = first.text;
        ++pos_;
        return true;
    }

    bool SelectList(SqlStatement *st) {
        // A lone "*" arrives as a word token, because '*' is not a separator.
        if (Peek().kind == kWord && Peek().text == "*") {
            st->selectAll = true;
            ++pos_;
        } else if (Peek().kind == kWord && IsSymbol("(", 1)) {
            std::string fn = Peek().text;
            static const struct {
                const char *name;
                SqlAggregate kind;
            } kFunctions[] = {{"count", kAggCount}, {"min", kAggMin}, {"max", kAggMax}, {"sum", kAggSum}, {"avg", kAggAvg}};
            SqlAggregate kind = kAggNone;
            for (const auto &f : kFunctions)
                if (EqualsNoCase(fn, f.name)) kind = f.kind;
            if (kind == kAggNone) return Fail(201, "Unsupported SELECT function");
            pos_ += 2;
            st->aggregate = kind;
            std::string lower;
            // The stored name is lower-cased ASCII, so "MAX(T.x)" is recorded as "max(T.x)". Only
            // the function name changes, while the column keeps its case.
            for (char c : fn) lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            if (kind == kAggCount) {
                if (!(Peek().kind == kWord && Peek().text == "*")) return Fail(201, "Only COUNT(*) supported");
                ++pos_;
                st->aggregateName = "count(*)";
            } else {
                if (!ColumnRef(&st->aggregateColumn, "Invalid column name", "Invalid column/table name")) return false;
                st->aggregateName = lower + "(" +
                                    (st->aggregateColumn.table.empty() ? "" : st->aggregateColumn.table + ".") +
                                    st->aggregateColumn.name + ")";
            }
            if (!IsSymbol(")")) return Fail(200, "Expected ')'");
            ++pos_;
        } else {
            for (;;) {
                SqlColumnRef ref;
                if (!ColumnRef(&ref, "Invalid column name", "Invalid column/table name", true)) return false;
                st->columns.push_back(std::move(ref));
                if (!IsSymbol(",")) break;
                ++pos_;
            }
        }
        // Each select form must be followed directly by FROM.
        if (!IsWord("FROM")) return Fail(200, "Expecting ','");
        ++pos_;
        return true;
    }

    // Reads a comma-separated list of at least one table name. The token after it must end the
    // statement or start WHERE, ORDER or GROUP.
    bool Tables(SqlStatement *st) {
        for (;;) {
            if (!ValidIdentifier(Peek())) return Fail(201, "Invalid table name");
            st->tables.push_back(Peek().text);
            ++pos_;
            if (!IsSymbol(",")) break;
            ++pos_;
        }
        if (Peek().kind != kEnd && !IsWord("WHERE") && !IsWord("ORDER") && !IsWord("GROUP"))
            return Fail(200, "Expecting ','");
        return true;
    }

    // term [(AND | OR) condition]: the operators chain to the right, so
    // the tree is built from the last term back.  Read as a list, not by
    // recursion, and bounded: the engines walk the tree recursively.
    bool Condition(std::unique_ptr<SqlCondition> *out) {
        // terms holds one entry more than ops: terms[i] and terms[i+1] are joined by ops[i].
        std::vector<std::unique_ptr<SqlCondition>> terms;
        std::vector<uint32_t> ops;
        for (;;) {
            auto term = std::make_unique<SqlCondition>();
            if (!Term(term.get())) return false;
            terms.push_back(std::move(term));
            bool isAnd = IsWord("AND"), isOr = IsWord("OR");
            if (!isAnd && !isOr) break;
            // The limit is checked before the operator is taken, so a chain of up to 256 terms is
            // accepted, and an AND or OR after the 256th term fails.
            if (terms.size() >= kMaxConditionTerms) return Fail(203, "Internal validation error");
            ops.push_back(isAnd ? VEXA_DB_OP_AND : VEXA_DB_OP_OR);
            ++pos_;
        }
        // Folds from the right without precedence: for a AND b OR c, the tree starts as c, then
        // becomes OR(b, c) and then AND(a, OR(b, c)).
        std::unique_ptr<SqlCondition> tree = std::move(terms.back());
        for (size_t i = ops.size(); i-- > 0;) {
            auto node = std::make_unique<SqlCondition>();
            node->op = ops[i];
            node->left = std::move(terms[i]);
            node->right = std::move(tree);
            tree = std::move(node);
        }
        *out = std::move(tree);
        return true;
    }

    bool Term(SqlCondition *c) {
        // IsWord ignores case, so UPPER( and Lower( are accepted too. The modifier wraps only the
        // left column.
        if ((IsWord("upper") || IsWord("lower")) && IsSymbol("(", 1)) {
            c->modifier = IsWord("upper") ? VEXA_DB_MOD_UPPER : VEXA_DB_MOD_LOWER;
            pos_ += 2;
            if (!ColumnRef(&c->column, "Invalid column/table identifier", "Invalid column/table identifier"))
                return false;
            if (!IsSymbol(")")) return Fail(200, "Expected ')'");
            ++pos_;
        } else if (!ColumnRef(&c->column, "Invalid column/table identifier", "Invalid column/table identifier")) {
            return false;
        }
        const Token &op = Peek();
        static const struct {
            const char *text;
            uint32_t code;
        } kSymbols[] = {{"=", VEXA_DB_OP_EQ}, {"<", VEXA_DB_OP_LT},  {">", VEXA_DB_OP_GT},
                        {"<=", VEXA_DB_OP_LE}, {">=", VEXA_DB_OP_GE}, {"<>", VEXA_DB_OP_NE}};
        bool found = false;
        // The symbol texts are all distinct, so at most one entry matches and pos_ moves once.
        if (op.kind == kSymbol)
            for (const auto &s : kSymbols)
                if (op.text == s.text) {
                    c->op = s.code;
                    found = true;
                    ++pos_;
                }
        if (!found && IsWord("LIKE")) {
            c->op = VEXA_DB_OP_LIKE;
            found = true;
            ++pos_;
        } else if (!found && IsWord("NOT") && IsWord("LIKE", 1)) {
            c->op = VEXA_DB_OP_NOT_LIKE;
            found = true;
            pos_ += 2;
        } else if (!found && IsWord("IS") && IsWord("NULL", 1)) {
            c->op = VEXA_DB_OP_IS_NULL;
            pos_ += 2;
            return true;
        } else if (!found && IsWord("IS") && IsWord("NOT", 1) && IsWord("NULL", 2)) {
            c->op = VEXA_DB_OP_IS_NOT_NULL;
            pos_ += 3;
            return true;
        }
        if (!found) return Fail(201, "Invalid operator " + op.text);
        const Token &right = Peek();
        // LIKE and NOT LIKE accept only quoted text as their pattern, never a number or a column.
        if (c->op == VEXA_DB_OP_LIKE || c->op == VEXA_DB_OP_NOT_LIKE) {
            if (right.kind != kQuoted && right.kind != kDoubleQuoted)
                return Fail(201, "Quotes expected after LIKE operation");
            c->value.type = VEXA_DB_TEXT;
            c->value.bytes = right.text;
            c->valueText = right.text;
            ++pos_;
            return true;
        }
        if (right.kind == kQuoted || right.kind == kDoubleQuoted) {
            c->value.type = VEXA_DB_TEXT;
            c->value.bytes = right.text;
            c->valueText = right.text;
            ++pos_;
            return true;
        }
        // The number was converted during tokenizing. Its source text is kept as well in
        // valueText.
        if (right.kind == kNumber) {
            c->value = right.number;
            c->valueText = right.text;
            ++pos_;
            return true;
        }
        // Any other token is read as a column reference. A kBad token gets here and fails as an
        // invalid identifier.
        c->rightIsColumn = true;
        return ColumnRef(&c->rightColumn, "Invalid column/table identifier", "Invalid column/table identifier");
    }

    bool OrderItems(SqlStatement *st) {
        for (;;) {
            SqlOrderItem item;
            if (Peek().kind == kNumber) {
                const std::string &t = Peek().text;
                int32_t n = 0;
                // Index tokens must be plain digits, and at most nine of them, so n stays below
                // 10^9 and fits int32_t. "-1" and "1.5" fail.
                bool digits = !t.empty() && t.size() <= 9;
                for (char ch : t) {
                    if (ch < '0' || ch > '9') digits = false;
                    else n = n * 10 + (ch - '0');
                }
                if (!digits) return Fail(201, "Invalid column index");
                item.byIndex = true;
                item.index = n;
                ++pos_;
            } else if (!ColumnRef(&item.column, "Invalid ORDER BY column", "Invalid ORDER BY column")) {
                return false;
            }
            // ASC only consumes the word; the item stays ascending as by default.
            if (IsWord("ASC")) {
                ++pos_;
            } else if (IsWord("DESC")) {
                item.descending = true;
                ++pos_;
            }
            st->order.push_back(std::move(item));
            if (!IsSymbol(",")) return true;
            ++pos_;
        }
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
    SqlError *error_;
};

}  // namespace

// Strips any mix of trailing ';' characters and bytes up to space, so "SELECT * FROM t ; ;\n"
// becomes "SELECT * FROM t". Empty or all-blank input gives an empty string.
std::string WithoutTrailingSemicolons(const std::string &sql) {
    size_t end = sql.size();
    while (end > 0 && (static_cast<unsigned char>(sql[end - 1]) <= ' ' || sql[end - 1] == ';')) --end;
    return sql.substr(0, end);
}

// Each call tokenizes and parses with a fresh Parser. out is filled clause by clause, so after a
// failure it may hold the parts read before the error.
bool ParseSelect(const std::string &sql, SqlStatement *out, SqlError *error) {
    Parser p(sql, error);
    return p.Statement(out);
}

}  // namespace vexa

// The JSON reader and writer. The reader is a recursive descent over the text
// with a fixed nesting limit, so hostile input cannot exhaust the stack; it
// validates UTF-8 in strings and tracks line and column as it goes.
#include "utils/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

#include "utils/cancellation.hpp"
#include "utils/errors.hpp"
#include "utils/utf8.hpp"

namespace jorvane::utils::json {

// Widens any of the three number kinds to a double. Integers beyond 2^53 may be rounded:
// 9007199254740993 becomes 9007199254740992. Any other kind is a caller's mistake and throws
// through abandon, so test the kind first.
double Value::as_number() const {
  switch (kind()) {
    case Kind::Int: return static_cast<double>(as_int());
    case Kind::UInt: return static_cast<double>(as_uint());
    case Kind::Float: return as_float();
    default: abandon("json::Value::as_number on a value that is not a number");
  }
}

// Turns a null value into an empty object first, so an object can be built up from a default
// value. An existing key is not replaced: the new member is appended, and find then returns it
// because it is the later one. Use the returned reference before the next insert, since growing
// the list can move its members.
Value& Value::insert(std::string key, Value value) {
  if (is_null()) data_ = Object{};
  if (kind() != Kind::Object) abandon("json::Value::insert on a value that is not an object");
  auto& members = as_object();
  members.push_back(Member{std::move(key), Position{}, std::move(value)});
  return members.back().value;
}

// Scans from the back so that the last of several equal keys wins, the same choice sorted_members
// makes. Null means the key is absent or this value is not an object.
const Value* Value::find(std::string_view key) const {
  if (kind() != Kind::Object) return nullptr;
  const auto& members = as_object();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

// Kinds must match before contents are compared, so a Float 1.0 differs from an integer 1. Objects
// are compared member by member in stored order, with duplicates counted; pass both sides through
// normalized first when key order should not matter. Source positions play no part. Floats follow
// the usual rules: NaN differs from itself and -0.0 equals 0.0.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::Int: return a.as_int() == b.as_int();
    case Value::Kind::UInt: return a.as_uint() == b.as_uint();
    case Value::Kind::Float: return a.as_float() == b.as_float();
    case Value::Kind::String: return a.as_string() == b.as_string();
    case Value::Kind::Array: return a.as_array() == b.as_array();
    case Value::Kind::Object: {
      const auto& x = a.as_object();
      const auto& y = b.as_object();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].key != y[i].key || !(x[i].value == y[i].value)) return false;
      }
      return true;
    }
  }
  return false;
}

namespace {

// Deeper nesting than this is refused, which bounds every recursion over a parsed tree.
constexpr int kMaxDepth = 128;

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const Utf8Char ch = decode_utf8(s, i);
  return ch.valid ? ch.size : 0;
}

// A single-use parser over a borrowed text. Each parse step leaves pos_ just past what it read,
// and line_ and column_ describe the last character read, so column 0 means nothing has been read
// on this line yet. Failure is sticky: the step that fails records the error and returns an empty
// value or false, and its callers test failed_ or that result before using what they got.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Value, ParseError> run() {
    skip_space();
    Value v = parse_value(0);
    if (failed_) return std::unexpected(std::move(error_));
    skip_space();
    if (pos_ < text_.size()) {
      fail_next("trailing characters");
      return std::unexpected(std::move(error_));
    }
    return v;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 0;
  bool failed_ = false;
  ParseError error_;
  // A large file parses for seconds: the cancellation is polled every so
  // many values (a poll reads the clock).
  static constexpr std::uint32_t kValuesBetweenPolls = 256;
  std::uint32_t values_ = 0;

  bool at_end() const { return pos_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

  // After the last character read.
  Position here() const { return {line_, column_}; }
  // At the next character, taken as one more code point on this line.
  Position next() const { return {line_, column_ + 1}; }

  // Needs a character to read, so callers test at_end first. UTF-8 continuation bytes (10xxxxxx)
  // leave the column alone, which makes columns count code points: a two-byte letter moves it by
  // one, on its leading byte.
  void advance() {
    const unsigned char c = peek();
    ++pos_;
    if (c == '\n') {
      ++line_;
      column_ = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++column_;
    }
  }

  void fail(std::string_view message, Position at) {
    if (failed_) return;
    failed_ = true;
    error_.position = at;
    error_.message = fmt::format("{} at line {} column {}", message, at.line, at.column);
  }
  // A failure at the next character, or at the end of the text.
  void fail_next(std::string_view message) { fail(message, at_end() ? here() : next()); }

  void skip_space() {
    while (!at_end() && is_space(peek())) advance();
  }

  Value parse_value(int depth) {
    if (at_end()) {
      fail("EOF while parsing a value", here());
      return {};
    }
    // The count runs over the whole parse, nested values included, so the first poll comes at the
    // 256th value. A cancellation leaves by the same route as a syntax error, as a ParseError with
    // the poll's message.
    if (++values_ % kValuesBetweenPolls == 0) {
      if (auto polled = poll_cancellation(); !polled) {
        fail(polled.error().message(), here());
        return {};
      }
    }
    const Position start = next();
    Value v;
    switch (peek()) {
      case '"': {
        advance();
        std::string s;
        if (!parse_string_body(s)) return {};
        v = Value(std::move(s));
        break;
      }
      case '[':
        // The outermost container arrives with depth 0, so 128 nested containers are accepted and
        // the 129th is refused. Testing before the bracket is consumed makes the error point at
        // that bracket.
        if (depth >= kMaxDepth) {
          fail("recursion limit exceeded", next());
          return {};
        }
        advance();
        v = parse_array(depth + 1);
        break;
      case '{':
        if (depth >= kMaxDepth) {
          fail("recursion limit exceeded", next());
          return {};
        }
        advance();
        v = parse_object(depth + 1);
        break;
      case 't':
        if (!parse_literal("true")) return {};
        v = Value(true);
        break;
      case 'f':
        if (!parse_literal("false")) return {};
        v = Value(false);
        break;
      case 'n':
        if (!parse_literal("null")) return {};
        break;
      default:
        if (peek() == '-' || is_digit(peek())) {
          v = parse_number();
        } else {
          fail("expected value", next());
          return {};
        }
    }
    if (failed_) return {};
    // Set last, because the branches above assign a whole new value to v and would overwrite
    // earlier positions. Both ends are inclusive: the string "ab" with its quotes at the start of
    // a line runs from column 1 to column 4.
    v.start = start;
    v.end = here();
    return v;
  }

  // Matches only the letters of the word. Something like "truex" passes here and fails afterwards,
  // when the caller finds x where a separator or the end of the text should be.
  bool parse_literal(std::string_view word) {
    for (char c : word) {
      if (at_end()) {
        fail("EOF while parsing a value", here());
        return false;
      }
      if (peek() != static_cast<unsigned char>(c)) {
        fail("expected ident", next());
        return false;
      }
      advance();
    }
    return true;
  }

  // Walks the JSON number grammar first and converts afterwards, because from_chars alone would
  // accept forms that JSON forbids, such as "01" or "1.". A token without fraction or exponent is
  // tried as a 64-bit integer; the others, and integers too wide for that, become doubles.
  Value parse_number() {
    const std::size_t begin = pos_;
    const bool negative = peek() == '-';
    if (negative) advance();
    const auto need_digit = [&]() {
      if (at_end() || !is_digit(peek())) {
        fail_next("invalid number");
        return false;
      }
      return true;
    };
    if (!need_digit()) return {};
    // Digits of the mantissa, to tell underflow from overflow later.
    std::size_t int_digits = 0;
    if (peek() == '0') {
      advance();
      int_digits = 1;
      if (!at_end() && is_digit(peek())) {
        fail("invalid number", next());
        return {};
      }
    } else {
      while (!at_end() && is_digit(peek())) {
        advance();
        ++int_digits;
      }
    }
    bool integral = true;
    if (!at_end() && peek() == '.') {
      integral = false;
      advance();
      if (!need_digit()) return {};
      while (!at_end() && is_digit(peek())) advance();
    }
    std::int64_t exponent = 0;
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      advance();
      bool exp_negative = false;
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        exp_negative = peek() == '-';
        advance();
      }
      if (!need_digit()) return {};
      while (!at_end() && is_digit(peek())) {
        // Stops accumulating once the exponent reaches a billion, so it stays below ten billion
        // and cannot overflow however many digits follow. The remaining digits are still consumed
        // as part of the token.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (peek() - '0');
        advance();
      }
      if (exp_negative) exponent = -exponent;
    }
    const std::string_view token = text_.substr(begin, pos_ - begin);

    if (integral) {
      const std::string_view digits = token.substr(negative ? 1 : 0);
      std::uint64_t magnitude = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (ec == std::errc() && ptr == digits.data() + digits.size()) {
        if (!negative) return Value(magnitude);
        // An integer cannot carry the sign of zero.
        if (magnitude == 0) return Value(-0.0);
        // The lowest int64 has a magnitude of 2^63, one more than the highest positive value, so
        // it cannot be made by negating a positive int64. It gets its own case; larger magnitudes
        // fall through to the float conversion.
        constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
        if (magnitude < min_magnitude) return Value(-static_cast<std::int64_t>(magnitude));
        if (magnitude == min_magnitude) return Value(std::numeric_limits<std::int64_t>::min());
      }
      // Too wide for 64 bits: read as a float below.
    }

    double d = 0.0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
    // The conversion reports the same error for too small and too large, so the two are told apart
    // from the digits.
    if (ec == std::errc::result_out_of_range) {
      // Decimal exponent of the leading significant digit: below zero the
      // value underflowed to zero, else it overflowed.
      const std::string_view mantissa = token.substr(negative ? 1 : 0);
      std::int64_t lead = -1;
      std::int64_t index = 0;
      for (char c : mantissa) {
        if (c == 'e' || c == 'E') break;
        if (c == '.') continue;
        if (c != '0') {
          lead = index;
          break;
        }
        ++index;
      }
      // Traced for 0.001e-400: int_digits is 1 and the first nonzero digit has index 3, so the
      // order is 1 - 1 - 3 - 400 = -403 and the result is zero. For 12e400 it is 2 - 1 - 0 + 400 =
      // 401, which is an error. The index skips the decimal point, and a lead of -1 means that all
      // digits are zero.
      const std::int64_t order = static_cast<std::int64_t>(int_digits) - 1 - lead + exponent;
      if (lead < 0 || order < 0) {
        d = negative ? -0.0 : 0.0;
      } else {
        fail("number out of range", here());
        return {};
      }
    } else if (ec != std::errc() || ptr != token.data() + token.size()) {
      fail("invalid number", here());
      return {};
    }
    return Value(d);
  }

  // Reads the rest of a string after its opening quote, through the closing quote.
  bool parse_string_body(std::string& out) {
    while (true) {
      const std::size_t run = pos_;
      std::uint32_t cps = 0;
      // Collects the longest stretch that needs no translation, so it can be appended in one
      // piece. It bypasses advance and counts code points itself; the line number cannot change
      // here, because a newline is below 0x20 and ends the run. A malformed UTF-8 byte also ends
      // it and is reported below.
      while (pos_ < text_.size()) {
        const unsigned char c = peek();
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++pos_;
        } else {
          const std::size_t n = utf8_sequence(text_, pos_);
          if (n == 0) break;
          pos_ += n;
        }
        ++cps;
      }
      out.append(text_.substr(run, pos_ - run));
      column_ += cps;
      if (at_end()) {
        fail("EOF while parsing a string", here());
        return false;
      }
      const unsigned char c = peek();
      if (c == '"') {
        advance();
        return true;
      }
      if (c == '\\') {
        advance();
        if (!parse_escape(out)) return false;
        continue;
      }
      if (c < 0x20) {
        fail("control character (\\u0000-\\u001F) found while parsing a string", next());
      } else {
        fail("invalid unicode code point", next());
      }
      return false;
    }
  }

  // Four hex digits after "\u".
  bool parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) {
        fail("EOF while parsing a string", here());
        return false;
      }
      const int h = hex_digit(peek());
      if (h < 0) {
        fail("invalid escape", next());
        return false;
      }
      out = out * 16 + static_cast<std::uint32_t>(h);
      advance();
    }
    return true;
  }

  bool parse_escape(std::string& out) {
    if (at_end()) {
      fail("EOF while parsing a string", here());
      return false;
    }
    const unsigned char c = peek();
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        advance();
        std::uint32_t cp = 0;
        if (!parse_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          fail("invalid unicode code point", here());
          return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A leading surrogate must be followed by the escape of a trailing one.
          const bool backslash = !at_end() && peek() == '\\';
          // Covers both a text that ends after the first escape and one that ends in a bare
          // backslash. It also guarantees that the character after the backslash exists when the
          // next test reads it.
          if (at_end() || (backslash && pos_ + 1 >= text_.size())) {
            fail("EOF while parsing a string", here());
            return false;
          }
          if (backslash && text_[pos_ + 1] == 'u') {
            advance();
            advance();
            std::uint32_t low = 0;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
              fail("lone leading surrogate in hex escape", here());
              return false;
            }
            // Each surrogate carries ten bits: D83D followed by DE00 gives 0x10000 + (0x3D << 10)
            // + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else {
            fail("lone leading surrogate in hex escape", here());
            return false;
          }
        }
        append_utf8(out, cp);
        // Returns directly because parse_hex4 has already consumed its digits; the shared advance
        // below is for the one-letter escapes, whose letter is still unread.
        return true;
      }
      default: fail("invalid escape", next()); return false;
    }
    advance();
    return true;
  }

  // After an element or member: true when another follows (its comma read),
  // false after the closing bracket or on failure.
  bool next_item(char close, std::string_view eof_message, std::string_view separator_message) {
    skip_space();
    if (at_end()) {
      fail(eof_message, here());
      return false;
    }
    if (peek() == static_cast<unsigned char>(close)) {
      advance();
      return false;
    }
    if (peek() != ',') {
      fail(separator_message, next());
      return false;
    }
    advance();
    // Looks past the comma so that a closing bracket here is reported as a trailing comma rather
    // than as a missing value. If the text ends instead, the result is true and the caller's loop
    // reports the end of the text.
    skip_space();
    if (!at_end() && peek() == static_cast<unsigned char>(close)) {
      fail("trailing comma", next());
      return false;
    }
    return true;
  }

  // The items of the containers being read, innermost last. Each container
  // is then moved out into a list of exactly its size: growing each list in
  // place would leave up to half of every list unused.
  std::vector<Value> open_items_;
  std::vector<Member> open_members_;

  template <class T>
  static std::vector<T> take_from(std::vector<T>& open, std::size_t first) {
    // An inner container always finishes before its parent adds another item, so everything from
    // first onwards belongs to the one now closing. For [1,[2,3]] the inner list starts at index
    // 1, takes 2 and 3, and leaves 1 for the outer list, which then receives the finished inner
    // array.
    std::vector<T> out(std::make_move_iterator(open.begin() + static_cast<std::ptrdiff_t>(first)),
                       std::make_move_iterator(open.end()));
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(first), open.end());
    return out;
  }

  Value parse_array(int depth) {
    constexpr std::string_view eof = "EOF while parsing a list";
    skip_space();
    // The empty array is settled here because the loop below demands at least one item and would
    // reject the closing bracket.
    if (!at_end() && peek() == ']') {
      advance();
      return Value(Array{});
    }
    const std::size_t first = open_items_.size();
    do {
      skip_space();
      if (at_end()) {
        fail(eof, here());
        return {};
      }
      Value item = parse_value(depth);
      if (failed_) return {};
      open_items_.push_back(std::move(item));
    } while (next_item(']', eof, "expected `,` or `]`"));
    // next_item returns false both for the closing bracket and for a failure, so the flag decides
    // which it was.
    if (failed_) return {};
    return Value(take_from(open_items_, first));
  }

  Value parse_object(int depth) {
    constexpr std::string_view eof = "EOF while parsing an object";
    skip_space();
    if (!at_end() && peek() == '}') {
      advance();
      return Value(Object{});
    }
    const std::size_t first = open_members_.size();
    do {
      skip_space();
      if (at_end()) {
        fail(eof, here());
        return {};
      }
      if (peek() != '"') {
        fail("key must be a string", next());
        return {};
      }
      Member m;
      // The key's span includes both quotes, as a string value's does: key_start is the opening
      // quote and key_end the closing one.
      m.key_start = next();
      advance();
      if (!parse_string_body(m.key)) return {};
      m.key_end = here();
      skip_space();
      if (at_end()) {
        fail(eof, here());
        return {};
      }
      if (peek() != ':') {
        fail("expected `:`", next());
        return {};
      }
      advance();
      skip_space();
      m.value = parse_value(depth);
      if (failed_) return {};
      open_members_.push_back(std::move(m));
    } while (next_item('}', eof, "expected `,` or `}`"));
    if (failed_) return {};
    return Value(take_from(open_members_, first));
  }
};

void write_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (const std::size_t n = utf8_sequence(s, i); n != 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // Text that is not UTF-8 could not be read back: write U+FFFD instead.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out.push_back('"');
}

// Appends compact text, without spaces, in stored order; duplicate keys are all written. Call
// normalized first for sorted, unique keys.
void write_value(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Value::Kind::Int: out += fmt::format("{}", v.as_int()); break;
    case Value::Kind::UInt: out += fmt::format("{}", v.as_uint()); break;
    case Value::Kind::Float:
      // JSON has no spelling for NaN or the infinities, so they are written as null and read back
      // as null. Finite values keep a ".0" or an exponent from debug_number, which makes the
      // parser read them as floats again rather than as integers.
      if (std::isfinite(v.as_float())) out += debug_number(v.as_float());
      else out += "null";
      break;
    case Value::Kind::String: write_string(out, v.as_string()); break;
    case Value::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, e);
      }
      out.push_back(']');
      break;
    }
    case Value::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& m : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, m.key);
        out.push_back(':');
        write_value(out, m.value);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text) { return Parser(text).run(); }

// Rebuilds the tree in a canonical form: object keys sorted, only the last of equal keys kept, and
// source positions dropped. Arrays keep their order, since it carries meaning. The input is
// untouched, and the same steps apply at every level of nesting.
Value normalized(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Array: {
      Array items;
      items.reserve(value.as_array().size());
      for (const auto& e : value.as_array()) items.push_back(normalized(e));
      return Value(std::move(items));
    }
    case Value::Kind::Object: {
      Object members;
      for (const Member* m : sorted_members(value.as_object())) {
        members.push_back(Member{m->key, Position{}, normalized(m->value)});
      }
      return Value(std::move(members));
    }
    default: {
      Value copy = value;
      copy.start = Position{};
      copy.end = Position{};
      return copy;
    }
  }
}

// Returns pointers into the given object, so they are usable only while it lives and its member
// list is unchanged. With the keys b:1, a:2, b:3 the result is a:2, b:3. The sort has to be
// stable: it keeps equal keys in their stored order, and without that the last of a run need not
// be the last one written.
std::vector<const Member*> sorted_members(const Object& object) {
  // Sort stably by key, then keep the last of each run of equal keys.
  std::vector<const Member*> order;
  order.reserve(object.size());
  for (const auto& m : object) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
  std::vector<const Member*> out;
  out.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && order[i + 1]->key == order[i]->key) continue;
    out.push_back(order[i]);
  }
  return out;
}

std::string write(const Value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

// Gives the shortest digits that read back as the same double, always marked as a float: 1 becomes
// "1.0". Magnitudes from 1e-4 up to but excluding 1e16 are written in fixed form, others with an
// exponent. Zero is handled first, as its magnitude would otherwise select the exponent form.
std::string debug_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  const double magnitude = std::fabs(value);
  if (magnitude < 1e-4 || magnitude >= 1e16) {
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // The exponent without its plus sign or leading zeros: 1e-5, 1e16.
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = text.find('e');
    std::string out(text.substr(0, e + 1));
    // Traced for "1.5e-05": "1.5e" is already copied, the minus sign is kept, one zero is skipped
    // and "5" is appended, giving "1.5e-5". The loop stops before the last character, so at least
    // one exponent digit remains.
    std::size_t i = e + 1;
    if (text[i] == '-') out.push_back(text[i++]);
    else if (text[i] == '+') ++i;
    while (i + 1 < text.size() && text[i] == '0') ++i;
    out.append(text.substr(i));
    return out;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, r.ptr);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// Reserves room for the text and its two quotes; escapes and replacement characters can make the
// result longer.
std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  write_string(out, text);
  return out;
}

}  // namespace jorvane::utils::json

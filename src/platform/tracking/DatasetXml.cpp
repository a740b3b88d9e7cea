/*
 * Writes and reads the XML list of target names and sizes, using a small scanner that knows only
 * elements, attributes, comments and declarations. Scanner::next delivers one tag at a time, and
 * parse holds the sequence to a fixed shape: a <targets> root with <target> entries that contain
 * nothing. escape and unescape mirror each other, so names with quotes or ampersands survive the
 * round trip. The first departure from that shape ends the reading with an error that gives the
 * line.
 */
#include "platform/tracking/DatasetXml.h"

#include <map>
#include <optional>
#include <set>

#include "platform/system/ParseNumber.h"
#include "platform/system/TextFormat.h"
#include "platform/tracking/TargetDatabase.h"

namespace ovrenta::DatasetXml {

namespace {

// Works byte by byte, which is fine for UTF-8: the bytes of a multi-byte character are all above
// the ASCII range and never match a case here.
std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Gives nullopt for an '&' without a ';' and for any entity outside the five in the table, numeric
// ones such as "&#38;" included.
std::optional<std::string> unescape(std::string_view s) {
  static const std::map<std::string_view, char> kEntities = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const auto end = s.find(';', i);
    if (end == std::string_view::npos) return std::nullopt;
    const auto it = kEntities.find(s.substr(i + 1, end - i - 1));
    if (it == kEntities.end()) return std::nullopt;
    out += it->second;
    // Leaves `i` on the ';' for the loop to step over. Replaced text is not scanned again, so
    // "&amp;lt;" becomes "&lt;" and not "<".
    i = end;
  }
  return out;
}

// One tag, not a whole element with its content; `closing` and `selfClosing` are never both set.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  bool closing = false;      // </name>
  bool selfClosing = false;  // <name/>
};

// Holds a view of the text, which must outlive it, and one position that only moves forward.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Counts from the start on each call, which is affordable because only errors ask for it. The
  // line is where scanning stopped, so a complaint about a finished tag names the line on which
  // that tag ends.
  int line() const {
    int n = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) n += text_[i] == '\n';
    return n;
  }

  std::unexpected<Error> error(std::string_view what) const {
    return fail(textFormat("dataset.xml: line {}: {}", line(), what));
  }

  // The next element, skipping whitespace, the declaration and comments; nullopt at the end.
  Result<std::optional<Element>> next() {
    for (;;) {
      skipSpace();
      if (pos_ >= text_.size()) return std::optional<Element>{};
      if (text_[pos_] != '<') return error("text outside an element");
      if (text_.substr(pos_, 4) == "<!--") {
        // The search starts behind the opening "<!--", so "<!-->" does not count as closed.
        const auto end = text_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return error("comment is not closed");
        pos_ = end + 3;
        continue;
      }
      if (text_.substr(pos_, 2) == "<?") {
        const auto end = text_.find("?>", pos_ + 2);
        if (end == std::string_view::npos) return error("declaration is not closed");
        pos_ = end + 2;
        continue;
      }
      return element();
    }
  }

 private:
  void skipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Returns an empty view, without moving, when no name starts here; both callers treat that as an
  // error.
  std::string_view name() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '-' ||
            text_[pos_] == '_' || text_[pos_] == ':' || text_[pos_] == '.'))
      ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Expects the position to be on '<'. After the name, each turn of the loop either finishes the
  // tag or reads one attribute.
  Result<std::optional<Element>> element() {
    Element e;
    ++pos_;  // '<'
    if (pos_ < text_.size() && text_[pos_] == '/') {
      e.closing = true;
      ++pos_;
    }
    e.name = name();
    if (e.name.empty()) return error("element without a name");
    for (;;) {
      skipSpace();
      if (pos_ >= text_.size()) return error(textFormat("<{}> is not closed", e.name));
      if (text_[pos_] == '>') {
        ++pos_;
        return std::optional<Element>(std::move(e));
      }
      // A closing tag is excluded, so "</target/>" reaches the error below.
      if (text_.substr(pos_, 2) == "/>" && !e.closing) {
        pos_ += 2;
        e.selfClosing = true;
        return std::optional<Element>(std::move(e));
      }
      if (e.closing) return error(textFormat("</{}> has attributes", e.name));
      const std::string attribute(name());
      if (attribute.empty()) return error(textFormat("bad attribute in <{}>", e.name));
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '=')
        return error(textFormat("attribute {} has no value", attribute));
      ++pos_;
      skipSpace();
      if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
        return error(textFormat("attribute {} is not quoted", attribute));
      // The value runs to the next quote of the same kind, so the other kind may appear inside it,
      // as in name='a "b"'.
      const char quote = text_[pos_++];
      const auto end = text_.find(quote, pos_);
      if (end == std::string_view::npos)
        return error(textFormat("attribute {} is not closed", attribute));
      auto value = unescape(text_.substr(pos_, end - pos_));
      if (!value) return error(textFormat("attribute {} has a bad entity", attribute));
      pos_ = end + 1;
      // emplace keeps the first value and reports false for a repeated attribute.
      if (!e.attributes.emplace(attribute, std::move(*value)).second)
        return error(textFormat("attribute {} appears twice", attribute));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Zero and negative sizes give the same result as malformed text, so the caller has one failure to
// report.
std::optional<float> parseSize(const std::string& s) {
  auto v = parseNumber<float>(s);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

}  // namespace

// Entries keep the order of `targets`. Only names are escaped, as the sizes are numbers.
std::string write(const std::vector<TargetInfo>& targets) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<targets format=\"ovrenta-targets\" version=\"1\">\n";
  for (const TargetInfo& t : targets)
    out += textFormat("  <target name=\"{}\" width=\"{}\" height=\"{}\"/>\n", escape(t.name),
                      t.width, t.height);
  out += "</targets>\n";
  return out;
}

Result<std::vector<TargetInfo>> parse(std::string_view text) {
  Scanner scanner(text);
  auto root = scanner.next();
  OVRENTA_TRY(root);
  // A successful next() can still hold no element, which is what an empty text gives; a leading
  // </targets> is refused as well.
  if (!*root || (*root)->name != "targets" || (*root)->closing)
    return scanner.error("the root element is not <targets>");
  const auto& attrs = (*root)->attributes;
  if (auto f = attrs.find("format"); f == attrs.end() || f->second != "ovrenta-targets")
    return scanner.error("<targets> lacks format=\"ovrenta-targets\"");
  if (auto v = attrs.find("version"); v == attrs.end() || v->second != "1")
    return scanner.error("<targets> version is not 1");
  std::vector<TargetInfo> targets;
  std::set<std::string> names;
  if ((*root)->selfClosing) return targets;
  for (;;) {
    auto e = scanner.next();
    OVRENTA_TRY(e);
    if (!*e) return scanner.error("<targets> is not closed");
    Element& el = **e;
    // The only way out of the loop without an error.
    if (el.closing && el.name == "targets") break;
    if (el.name != "target" || el.closing)
      return scanner.error(textFormat("unexpected <{}{}>", el.closing ? "/" : "", el.name));
    // Accepts <target ...></target> as well as <target .../>. The closing tag goes into a variable
    // of its own because `el` refers into `e`, whose attributes are still needed.
    if (!el.selfClosing) {
      auto close = scanner.next();
      OVRENTA_TRY(close);
      if (!*close || !(*close)->closing || (*close)->name != "target")
        return scanner.error("<target> holds other elements");
    }
    TargetInfo t;
    const auto name = el.attributes.find("name");
    if (name == el.attributes.end() || name->second.empty())
      return scanner.error("<target> has no name");
    t.name = name->second;
    // `field` points into `t`, so both sizes pass through the same checks and are stored directly.
    for (auto [key, field] : {std::pair{"width", &t.width}, std::pair{"height", &t.height}}) {
      const auto it = el.attributes.find(key);
      if (it == el.attributes.end())
        return scanner.error(textFormat("target '{}' has no {}", t.name, key));
      const auto v = parseSize(it->second);
      if (!v)
        return scanner.error(textFormat("target '{}' has a bad {} '{}'", t.name, key, it->second));
      *field = *v;
    }
    // Must come before the push_back, which moves the name out of `t`.
    if (!names.insert(t.name).second)
      return scanner.error(textFormat("target '{}' appears twice", t.name));
    targets.push_back(std::move(t));
  }
  // Whitespace, comments and declarations are skipped by next(), so they may still follow the
  // root.
  auto rest = scanner.next();
  OVRENTA_TRY(rest);
  if (*rest) return scanner.error("content after </targets>");
  return targets;
}

}  // namespace ovrenta::DatasetXml

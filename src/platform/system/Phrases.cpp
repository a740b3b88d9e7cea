#include "platform/system/Phrases.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <utility>

namespace ovrenta {

namespace {

using Json = nlohmann::json;

// "line L, column C: reason" from the reader's message, without its
// "[json.exception.parse_error.101] parse error at " preamble. When the message
// carries no place, the byte offset stands in for it.
std::string describeSyntaxError(const std::string& what, std::size_t position) {
  const std::size_t line = what.find("line ");
  if (line != std::string::npos) return what.substr(line);
  const std::size_t bracket = what.find("] ");
  const std::string reason = bracket == std::string::npos ? what : what.substr(bracket + 2);
  return "byte " + std::to_string(position) + ": " + reason;
}

// Collects the phrases straight from the token stream: only a flat object of
// strings is accepted, and the first thing that is not stops the read with a
// reason that names the offending phrase.
class PhraseReader {
 public:
  bool null() { return notText("null"); }
  bool boolean(bool) { return notText("a boolean"); }
  bool number_integer(Json::number_integer_t) { return notText("a number"); }
  bool number_unsigned(Json::number_unsigned_t) { return notText("a number"); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return notText("a number"); }
  bool binary(Json::binary_t&) { return notText("binary data"); }

  bool string(Json::string_t& value) {
    if (depth_ == 0) return stop("the file holds a string, not an object of phrases");
    texts_.insert_or_assign(std::move(key_), std::move(value));
    return true;
  }

  bool start_object(std::size_t) {
    if (depth_ == 1) return notText("an object");
    ++depth_;
    return true;
  }

  bool key(Json::string_t& name) {
    if (texts_.contains(name)) return stop("phrase \"" + name + "\" is given twice");
    key_ = std::move(name);
    return true;
  }

  bool end_object() {
    --depth_;
    return true;
  }

  bool start_array(std::size_t) {
    if (depth_ == 0) return stop("the file holds an array, not an object of phrases");
    return notText("an array");
  }

  bool end_array() { return true; }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    return stop(describeSyntaxError(ex.what(), position));
  }

  std::optional<std::string> problem;
  std::map<std::string, std::string, std::less<>> takeTexts() { return std::move(texts_); }

 private:
  bool notText(std::string_view what) {
    if (depth_ == 0)
      return stop("the file holds " + std::string(what) + ", not an object of phrases");
    return stop("value of \"" + key_ + "\" is " + std::string(what) + ", not a string");
  }

  bool stop(std::string reason) {
    if (!problem) problem = std::move(reason);
    return false;
  }

  int depth_ = 0;
  std::string key_;
  std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace

Result<Phrases> Phrases::load(const std::filesystem::path& jsonFile) {
  const std::string where = jsonFile.string() + ": ";
  std::error_code ec;
  // A folder opens as a stream on Linux and then reads as nothing.
  if (std::filesystem::is_directory(jsonFile, ec)) return fail(where + "cannot be read");
  std::ifstream in(jsonFile, std::ios::binary);
  if (!in) return fail(where + "cannot be read");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail(where + "cannot be read");
  const std::string text = std::move(buffer).str();

  PhraseReader reader;
  bool complete = false;
  try {
    complete = Json::sax_parse(text, &reader);
  } catch (const std::exception& ex) {
    // The token reader reports through parse_error; this only guards the boundary.
    return fail(where + ex.what());
  }
  if (reader.problem) return fail(where + *reader.problem);
  if (!complete) return fail(where + "is not a JSON object of phrases");

  Phrases phrases;
  phrases.texts_ = reader.takeTexts();
  return phrases;
}

std::string Phrases::text(std::string_view name) const {
  const auto found = texts_.find(name);
  return found == texts_.end() ? std::string(name) : found->second;
}

bool Phrases::has(std::string_view name) const {
  return texts_.find(name) != texts_.end();
}

}  // namespace ovrenta

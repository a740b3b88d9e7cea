/*
 * Turns a JSON array into fault rules and decides which request paths a rule covers. Text from a
 * file passes through the array parser, which hands each element to a per-rule parser, and that
 * one sends its numbers through a shared range check. Errors travel back as results rather than
 * exceptions, each layer putting its own context in front, so a message can name the file, the
 * rule and the key. One bad rule rejects the whole list.
 */
#include "serve/FaultRule.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

namespace ovrenta {

bool FaultRule::matches(std::string_view requestPath) const {
  if (!path.empty() && path.back() == '*') {
    return requestPath.starts_with(std::string_view(path).substr(0, path.size() - 1));
  }
  return requestPath == path;
}

namespace {

Result<std::int64_t> integerField(const nlohmann::json& value, const std::string& key,
                                  std::int64_t lowest) {
  if (!value.is_number_integer()) {
    return fail("'" + key + "' must be an integer");
  }
  const auto number = value.get<std::int64_t>();
  // The ceiling is that of int even though the result is 64-bit, so parseRule can cast to its int
  // fields without losing digits.
  if (number < lowest || number > std::numeric_limits<int>::max()) {
    return fail("'" + key + "' is out of range: " + std::to_string(number));
  }
  return number;
}

Result<FaultRule> parseRule(const nlohmann::json& item) {
  if (!item.is_object()) {
    return fail("a rule must be an object");
  }
  FaultRule rule;
  for (const auto& [key, value] : item.items()) {
    if (key == "path") {
      if (!value.is_string() || value.get<std::string>().empty()) {
        return fail("'path' must be a non-empty text");
      }
      rule.path = value.get<std::string>();
    } else if (key == "body") {
      if (!value.is_string()) {
        return fail("'body' must be a text");
      }
      rule.body = value.get<std::string>();
    } else if (key == "endless") {
      if (!value.is_boolean()) {
        return fail("'endless' must be true or false");
      }
      rule.endless = value.get<bool>();
    } else if (key == "status") {
      auto status = integerField(value, key, 100);
      if (!status || *status > 599) {
        return fail("'status' must be an HTTP status from 100 to 599");
      }
      rule.status = static_cast<int>(*status);
    } else if (key == "delayMs" || key == "stallMs" || key == "cutAfterBytes" || key == "times") {
      // -1 switches the cut or the count limit off, while 0 is a real value: a cut after 0 bytes
      // sends no body. For the two times, 0 already means no wait.
      const bool allowsMinusOne = key == "cutAfterBytes" || key == "times";
      auto number = integerField(value, key, allowsMinusOne ? -1 : 0);
      OVRENTA_TRY(number);
      if (key == "delayMs") {
        rule.delayMs = static_cast<int>(*number);
      } else if (key == "stallMs") {
        rule.stallMs = static_cast<int>(*number);
      } else if (key == "cutAfterBytes") {
        rule.cutAfterBytes = *number;
      } else {
        rule.times = static_cast<int>(*number);
      }
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  if (rule.path.empty()) {
    return fail("'path' is missing");
  }
  // Checked after the loop because keys may come in any order. A cut at 0 counts as a cut, hence
  // >= here but > for the stall.
  if (rule.endless && (rule.stallMs > 0 || rule.cutAfterBytes >= 0)) {
    return fail("'endless' goes with neither 'stallMs' nor 'cutAfterBytes'");
  }
  return rule;
}

}  // namespace

Result<std::vector<FaultRule>> parseFaultRules(std::string_view json) {
  // The final false makes bad syntax yield a discarded value instead of throwing.
  const auto document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (document.is_discarded()) {
    return fail("not valid JSON");
  }
  if (!document.is_array()) {
    return fail("expected an array of rules");
  }
  std::vector<FaultRule> rules;
  for (std::size_t i = 0; i < document.size(); ++i) {
    auto rule = parseRule(document[i]);
    if (!rule) {
      // Positions count from 1: a status of 700 in the second element gives "rule 2: 'status' must
      // be...".
      return fail("rule " + std::to_string(i + 1) + ": " + rule.error().message);
    }
    rules.push_back(std::move(*rule));
  }
  return rules;
}

Result<std::vector<FaultRule>> readFaultRules(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    return std::vector<FaultRule>{};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return fail(file.string() + ": cannot open");
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // An empty file is what a writer leaves for a moment while replacing the rules.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    return std::vector<FaultRule>{};
  }
  auto rules = parseFaultRules(text);
  if (!rules) {
    return fail(file.string() + ": " + rules.error().message);
  }
  return rules;
}

}  // namespace ovrenta

// Pure rules of notifications: answer labels, the action type, pruning and answer mapping.
#include <algorithm>
#include <bit>
#include <utility>

#include "notify.hpp"

namespace dovrane::notify {

namespace {

// Doubles ordered as their total order (IEEE 754 totalOrder).
std::int64_t total_key(double value) {
  // Non-negative values keep their bits. For a negative one the shift gives all ones, and the xor
  // flips every bit but the sign, so a larger magnitude sorts lower: -1.0 becomes
  // 0xC00FFFFFFFFFFFFF and -2.0 the smaller 0xBFFFFFFFFFFFFFFF. A plain comparison of doubles
  // would give the sort no valid order once a NaN appears.
  auto bits = std::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

constexpr std::string_view answer_ids[] = {"continue", "done", "pause"};

}  // namespace

LabelsResult parse_labels(const nlohmann::ordered_json& value) {
  AnswerLabels labels;
  // Same order as answer_ids, since both forms below fill the fields by index.
  std::string* fields[] = {&labels.continue_, &labels.done, &labels.pause};
  if (value.is_array()) {
    if (value.size() != 3)
      return {std::nullopt, "invalid length " + std::to_string(value.size()) + ", expected 3 labels"};
    for (std::size_t i = 0; i < 3; ++i) {
      if (!value[i].is_string()) return {std::nullopt, "label " + std::to_string(i) + " is not a string"};
      *fields[i] = value[i].get<std::string>();
    }
    return {labels, {}};
  }
  if (!value.is_object()) return {std::nullopt, "expected an object of three labels"};
  // Unknown names and wrong types are refused first, so the loop after this one has only missing
  // fields left to find and can read each entry as a string.
  for (const auto& [key, entry] : value.items()) {
    if (std::find(std::begin(answer_ids), std::end(answer_ids), key) == std::end(answer_ids))
      return {std::nullopt, "unknown field `" + key + "`"};
    if (!entry.is_string()) return {std::nullopt, "field `" + key + "` is not a string"};
  }
  for (std::size_t i = 0; i < 3; ++i) {
    auto it = value.find(std::string(answer_ids[i]));
    if (it == value.end()) return {std::nullopt, "missing field `" + std::string(answer_ids[i]) + "`"};
    *fields[i] = it->get<std::string>();
  }
  return {labels, {}};
}

ActionType overwork_type(const AnswerLabels& labels) {
  // These ids must match answer_ids, or answer_for would drop the button's response.
  return ActionType{std::string(action_type_id),
                    {{"continue", labels.continue_}, {"done", labels.done}, {"pause", labels.pause}}};
}

Notification build_notification(std::int32_t id, std::string title, std::string body, bool answers) {
  Notification n;
  n.id = id;
  n.title = std::move(title);
  n.body = std::move(body);
  n.sound = std::string(default_sound);
  if (answers) n.action_type = std::string(action_type_id);
  return n;
}

std::vector<std::size_t> stale_delivered(const std::vector<std::optional<double>>& times, std::size_t keep) {
  // Each time keeps its original index, because sorting loses the position the caller needs. With
  // times {5, none, 9, 7} and keep 2, the order is 9, 7, 5 and the result is {0}; the undated
  // entry at 1 never enters the list.
  std::vector<std::pair<std::size_t, double>> dated;
  for (std::size_t i = 0; i < times.size(); ++i)
    if (times[i]) dated.emplace_back(i, *times[i]);
  // Newest first. The stable sort leaves equal times in input order, which is what makes the
  // earlier entry count as newer.
  std::stable_sort(dated.begin(), dated.end(),
                   [](const auto& a, const auto& b) { return total_key(a.second) > total_key(b.second); });
  std::vector<std::size_t> stale;
  // Runs zero times when keep is at least the number of dated entries, so nothing is removed then.
  for (std::size_t i = keep; i < dated.size(); ++i) stale.push_back(dated[i].first);
  std::sort(stale.begin(), stale.end());
  return stale;
}

std::optional<Answer> answer_for(std::string_view action_id) {
  // "tap" is not one of the buttons' ids, and it is the only answer that brings the planner
  // forward.
  if (action_id == "tap") return Answer{"tap", true};
  for (auto id : answer_ids)
    if (action_id == id) return Answer{std::string(id), false};
  return std::nullopt;
}

nlohmann::ordered_json action_payload(std::int32_t id, std::string_view action) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["id"] = id;
  payload["action"] = action;
  return payload;
}

}  // namespace dovrane::notify

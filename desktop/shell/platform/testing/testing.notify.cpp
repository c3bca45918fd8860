/*
 * Records notification calls in one in-memory object and answers them with the outcome a test
 * chose. Shown and pre-filled entries share `delivered_list` and one rising key counter, so
 * removal by key can tell apart two entries with the same id. The failure texts are copied out and
 * stay set, so a failure repeats until the test clears it.
 */
#include "testing.notify.hpp"

#include <algorithm>
#include <memory>

namespace dovrane::platform {

namespace testing {
namespace {
std::unique_ptr<FakeNotifier> instance = std::make_unique<FakeNotifier>();
bool none = false;
}  // namespace

std::optional<std::string> FakeNotifier::register_action_types(const std::vector<NotificationActionType>& list) {
  if (fail_register) return fail_register;
  registrations.push_back(list);
  for (const auto& type : list) types[type.id] = type;
  return std::nullopt;
}

std::optional<std::string> FakeNotifier::set_listener(std::function<void(const NotificationResponse&)> value) {
  if (fail_listener) return fail_listener;
  listener = std::move(value);
  return std::nullopt;
}

std::optional<std::string> FakeNotifier::show(const NotificationRequest& request) {
  // Taken before the failure check, so a refused show leaves a snapshot too, without the new
  // entry.
  delivered_at_show.push_back(delivered_ids());
  if (fail_show) return fail_show;
  shown.push_back(request);
  delivered_list.push_back({next_key++, request.id, clock});
  // Each successful show gets a later time: from the default clock, 1000 and then 1001.
  clock += 1;
  return std::nullopt;
}

void FakeNotifier::remove_delivered(std::uint64_t key) {
  removed.push_back(key);
  std::erase_if(delivered_list, [&](const auto& entry) { return entry.key == key; });
}

std::uint64_t FakeNotifier::add_delivered(std::int32_t id, std::optional<double> at) {
  delivered_list.push_back({next_key, id, at});
  return next_key++;
}

std::vector<std::int32_t> FakeNotifier::delivered_ids() const {
  std::vector<std::int32_t> ids;
  for (const auto& entry : delivered_list) ids.push_back(entry.id);
  return ids;
}

FakeNotifier& fake_notifier() { return *instance; }
void reset_notifier() {
  instance = std::make_unique<FakeNotifier>();
  none = false;
}
void set_no_notifier(bool value) { none = value; }

}  // namespace testing

Notifier* notifier() { return testing::none ? nullptr : testing::instance.get(); }

}  // namespace dovrane::platform

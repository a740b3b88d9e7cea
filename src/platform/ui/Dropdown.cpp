/*
 * Builds and runs a pop-up list for a set of options. The first show creates a full-screen blocker
 * and a list under the canvas; later shows reuse them, add missing items, refresh the labels and
 * place the list again. A tap on an item goes through hide and then select, which stores the index
 * and notifies the wired actions and then the listeners. Both objects are hidden, not destroyed,
 * so expanded just reads the list's active flag.
 */
#include "platform/ui/Dropdown.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/system/Phrases.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

namespace {

constexpr Color kListColor{1, 1, 1, 1};
constexpr Color kItemColor{0.94f, 0.95f, 0.97f, 1};
constexpr Color kLabelColor{0.1f, 0.1f, 0.12f, 1};
constexpr Color kBlockerColor{0, 0, 0, 0.25f};
constexpr float kItemGap = 4;  // UI units between items
constexpr float kLabelPadding = 24;
constexpr float kLabelShare = 0.32f;  // label font size over the item's height

template <typename T>
T& addKind(Object& o, const char* kind) {
  // The cast relies on addComponent returning the very component it was given.
  return static_cast<T&>(o.addComponent(std::make_unique<T>(), kind));
}

RectTransform& addRect(Object& o, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot) {
  auto& r = addKind<RectTransform>(o, "RectTransform");
  r.anchorMin = anchorMin;
  r.anchorMax = anchorMax;
  r.pivot = pivot;
  // Replaces the default of 100 by 100, so stretched anchors fill the parent exactly unless the
  // caller sets a size.
  r.sizeDelta = {};
  return r;
}

// The object whose canvas holds `o`: the list goes under it, after everything else.
Object* canvasRoot(Object& o) {
  for (Object* p = &o; p != nullptr; p = p->parent())
    if (p->getComponent<Canvas>() != nullptr) return p;
  return nullptr;
}

}  // namespace

void Dropdown::select(int index) {
  // An index out of range changes nothing and notifies no one; choosing the current value again
  // does notify.
  if (index < 0 || index >= static_cast<int>(options.size())) return;
  value = index;
  nlohmann::json arg = index;
  runActions(onValueChanged, &arg);
  // A copy, so a listener may call addListener without upsetting this loop.
  auto listeners = listeners_;
  for (auto& l : listeners) l(index);
}

std::string Dropdown::shownLabel(std::size_t index) const {
  if (index >= options.size()) return {};
  if (index < labels.size() && !labels[index].empty())
    return runtime().phrases().text(labels[index]);
  return options[index];
}

bool Dropdown::expanded() const {
  return list_ != nullptr && list_->activeSelf();
}

void Dropdown::show() {
  Object* root = canvasRoot(object());
  // Without a canvas above the control there is nowhere to put the list, so nothing opens.
  if (root == nullptr) return;
  if (list_ == nullptr) {
    // Added before the list, so that the list comes after it among the canvas's children.
    blocker_ = &root->addChild(object().name() + "Blocker");
    addRect(*blocker_, {0, 0}, {1, 1}, {0.5f, 0.5f});
    addKind<Image>(*blocker_, "Image").color = kBlockerColor;
    addKind<Button>(*blocker_, "Button").addListener([this] { hide(); });
    list_ = &root->addChild(object().name() + "List");
    // Anchored to the canvas's bottom-left corner with its pivot at its own top right, which is
    // the corner place positions.
    addRect(*list_, {0, 0}, {0, 0}, {1, 1});
    addKind<Image>(*list_, "Image").color = kListColor;
  }
  // Items are made once; their labels are read again at each show.
  for (std::size_t i = list_->childCount(); i < options.size(); ++i) {
    Object& item = list_->addChild("Item" + std::to_string(i));
    auto& r = addRect(item, {0, 1}, {1, 1}, {0.5f, 1});
    // Measured down from the list's top: with itemHeight 140 and a gap of 4, item 0 starts at -4
    // and item 1 at -148.
    r.anchoredPosition = {0, -(kItemGap + static_cast<float>(i) * (itemHeight + kItemGap))};
    r.sizeDelta = {-2 * kItemGap, itemHeight};
    addKind<Image>(item, "Image").color = kItemColor;
    int index = static_cast<int>(i);
    addKind<Button>(item, "Button").addListener([this, index] {
      // Closed first, so a listener run by select finds the list hidden and may open it again.
      hide();
      select(index);
    });
    Object& label = item.addChild("Label");
    addRect(label, {0, 0}, {1, 1}, {0.5f, 0.5f}).sizeDelta = {-2 * kLabelPadding, 0};
    auto& text = addKind<Text>(label, "Text");
    text.fontSize = itemHeight * kLabelShare;
    text.color = kLabelColor;
  }
  for (std::size_t i = 0; i < list_->childCount(); ++i) {
    Object* item = list_->child(i);
    // Items left over from a longer set of options are hidden and kept for reuse.
    item->setActive(i < options.size());
    // Inactive ones are included because the list may still be hidden at this point.
    if (auto* text = item->getComponentInChildren<Text>(Inactive::Include))
      text->text = shownLabel(i);
  }
  blocker_->setActive(true);
  list_->setActive(true);
  place();
}

void Dropdown::hide() {
  if (blocker_ != nullptr) blocker_->setActive(false);
  if (list_ != nullptr) list_->setActive(false);
}

// Right-aligned under the control, in the canvas's UI units.
void Dropdown::place() {
  auto* own = object().getComponent<RectTransform>();
  auto* rect = list_ != nullptr ? list_->getComponent<RectTransform>() : nullptr;
  if (own == nullptr || rect == nullptr) return;
  Rect control = own->worldRect();
  float scale = own->canvasScale();
  float count = static_cast<float>(options.size());
  // The control's bottom-right corner, from screen pixels to UI units.
  rect->anchoredPosition = {(control.x + control.width) / scale, control.y / scale};
  // One gap above the first item and one after each: three items of 140 give 4 + 3 * 144 = 436.
  rect->sizeDelta = {listWidth, kItemGap + count * (itemHeight + kItemGap)};
}

void Dropdown::onRectChanged() {
  // A closed list needs no update, since show places it anyway.
  if (expanded()) place();
}

void Dropdown::dump(nlohmann::json& out) const {
  out["options"] = options;
  out["value"] = value;
  out["expanded"] = expanded();
  if (!labels.empty()) {
    nlohmann::json shown = nlohmann::json::array();
    for (std::size_t i = 0; i < options.size(); ++i) shown.push_back(shownLabel(i));
    out["labels"] = shown;
  }
}

}  // namespace ovrenta

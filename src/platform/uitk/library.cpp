#include "platform/uitk/library.h"

#include <fmt/format.h>

#include "platform/engine/log.h"
#include "platform/uitk/button.h"
#include "platform/uitk/controller.h"
#include "platform/uitk/graph.h"
#include "platform/uitk/list_view.h"
#include "platform/uitk/loader.h"
#include "platform/uitk/progress_bar.h"
#include "platform/uitk/text_field.h"
#include "platform/uitk/text_input.h"

namespace skiprock::uitk {

namespace {

std::unique_ptr<Node> MakeKind(ElementKind kind) {
  switch (kind) {
    case ElementKind::Component: return std::make_unique<Node>();
    case ElementKind::Text: return std::make_unique<TextField>();
    case ElementKind::Input: return std::make_unique<TextInput>();
    case ElementKind::Button: return std::make_unique<Button>();
    case ElementKind::List: return std::make_unique<ListView>();
    case ElementKind::Loader: return std::make_unique<Loader>();
    case ElementKind::Graph: return std::make_unique<Graph>();
    case ElementKind::ProgressBar: return std::make_unique<ProgressBar>();
  }
  return std::make_unique<Node>();
}

// An absent field leaves the target alone. Build relies on this when it applies two definitions in
// turn: what the second does not mention keeps the first one's value.
template <class T, class V>
void Set(T& target, const std::optional<V>& value) {
  if (value) target = *value;
}

/// The fields every element has.
void ApplyCommon(Node& node, const ElementDef& def) {
  RectTransform& r = node.rect();
  Set(r.anchorMin, def.anchorMin);
  Set(r.anchorMax, def.anchorMax);
  Set(r.pivot, def.pivot);
  Set(r.anchoredPosition, def.position);
  Set(r.sizeDelta, def.size);
  Set(r.rotation, def.rotation);
  Set(r.visible, def.visible);
  Set(node.alpha, def.alpha);
  if (def.enabled) node.SetEnabled(*def.enabled);
  Set(node.blocksPointer, def.touchable);
  Set(node.clipChildren, def.clip);
  // A picture given without a colour is drawn untinted, even over an earlier layer: a red base
  // whose element sets only an image ends up white. A colour in the same definition is applied
  // just after this.
  if (def.image) {
    node.look.image = *def.image;
    if (!def.color) node.look.color = engine::Color::White();
  }
  Set(node.look.color, def.color);
  if (def.disabledColor) node.look.disabledColor = def.disabledColor;
  Set(node.look.slice, def.slice);
  Set(node.look.cornerRadius, def.radius);
  Set(node.look.coverAspect, def.coverAspect);
}

/// The fields of a kind, on the nodes that are of it.
void ApplyKind(Node& node, const ElementDef& def) {
  // Separate tests rather than an else chain, so a node whose class derives from several of these
  // kinds takes the fields of each.
  if (auto* text = dynamic_cast<TextField*>(&node)) {
    if (def.text) text->SetText(*def.text);
    Set(text->fontSize, def.fontSize);
    Set(text->textColor, def.textColor);
    Set(text->hAlign, def.hAlign);
    Set(text->vAlign, def.vAlign);
    Set(text->wrap, def.wrap);
  }
  if (auto* input = dynamic_cast<TextInput*>(&node)) {
    Set(input->prompt, def.prompt);
    Set(input->promptColor, def.promptColor);
    // Zero and negative limits are ignored; cast to size_t, -1 would become a huge number.
    if (def.maxLength && *def.maxLength > 0) input->maxLength = static_cast<size_t>(*def.maxLength);
  }
  if (auto* list = dynamic_cast<ListView*>(&node)) {
    Set(list->defaultItem, def.listItem);
    Set(list->lineGap, def.lineGap);
  }
  if (auto* loader = dynamic_cast<Loader*>(&node)) {
    if (def.fitPicture) loader->fill = *def.fitPicture ? Loader::Fill::Fit : Loader::Fill::Stretch;
  }
  // The maximum is set in this earlier pass, so that SetValue later runs with the authored range
  // in place.
  if (auto* bar = dynamic_cast<ProgressBar*>(&node)) Set(bar->max, def.max);
}

/// What must wait until the children exist: titles, selections, values, addresses.
void ApplyAfterChildren(Node& node, const ElementDef& def) {
  if (auto* button = dynamic_cast<Button*>(&node)) {
    if (def.checkMode) button->mode = *def.checkMode ? Button::Mode::Check : Button::Mode::Common;
    // SetTitle looks for a child named "title" and does nothing without one, so it would have no
    // effect before the children are added.
    if (def.title) button->SetTitle(*def.title);
    if (def.selected) button->SetSelected(*def.selected);
  }
  if (auto* loader = dynamic_cast<Loader*>(&node); loader && def.url) loader->SetUrl(*def.url);
  if (auto* bar = dynamic_cast<ProgressBar*>(&node); bar && def.value) bar->SetValue(*def.value);
}

// Stores in each gear the node's own position or size, but only the one that some page of the gear
// sets: a gear whose pages give positions alone gets no authored size. Build must call this before
// it applies any gears, or a page's placement could be recorded as the authored one.
void CaptureAuthoredPlacements(Node& node) {
  for (Gear& gear : node.gears) {
    bool moves = false;
    bool sizes = false;
    for (const auto& [page, placement] : gear.placements) {
      moves = moves || placement.position.has_value();
      sizes = sizes || placement.size.has_value();
    }
    if (moves) gear.authored.position = node.rect().anchoredPosition;
    if (sizes) gear.authored.size = node.rect().sizeDelta;
  }
}

}  // namespace

bool SplitUrl(std::string_view url, std::string_view* package, std::string_view* item) {
  constexpr std::string_view kScheme = "ui://";
  if (!url.starts_with(kScheme)) return false;
  const std::string_view rest = url.substr(kScheme.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return false;
  *package = rest.substr(0, slash);
  *item = rest.substr(slash + 1);
  return true;
}

const Package& Library::AddPackage(const std::filesystem::path& file) { return AddPackage(LoadPackageFile(file)); }

const Package& Library::AddPackage(Package package) {
  // Copied first, because the package is moved from on the next line. A package added under a name
  // already in use replaces the earlier one.
  const std::string name = package.name;
  packages_.insert_or_assign(name, std::move(package));
  return packages_.find(name)->second;
}

const Package* Library::FindPackage(std::string_view name) const {
  const auto it = packages_.find(name);
  return it == packages_.end() ? nullptr : &it->second;
}

void Library::WarnOnce(std::string message) const {
  // The whole message is the key, so a lookup that fails again with the same names logs nothing
  // more. It is passed as an argument, not as the format, so braces in it do no harm.
  if (warned_.insert(message).second) engine::Log::Warn("{}", message);
}

std::unique_ptr<Node> Library::CreateObject(std::string_view packageName, std::string_view component,
                                            const Factory& factory) const {
  const Package* package = FindPackage(packageName);
  if (package == nullptr) {
    WarnOnce(fmt::format("ui: no package '{}' is loaded (asked for its component '{}')", packageName, component));
    return nullptr;
  }
  const auto it = package->components.find(component);
  if (it == package->components.end()) {
    WarnOnce(fmt::format("ui: package '{}' ({}) has no component '{}'", packageName, package->source, component));
    return nullptr;
  }
  std::unique_ptr<Node> node = Build(*package, it->second, factory);
  // Replaces the name that Build took from the definition.
  node->SetName(std::string(component));
  return node;
}

std::unique_ptr<Node> Library::CreateObjectFromUrl(std::string_view url, const Factory& factory) const {
  std::string_view package;
  std::string_view item;
  if (!SplitUrl(url, &package, &item)) {
    WarnOnce(fmt::format("ui: '{}' is not a package address (ui://<package>/<component>)", url));
    return nullptr;
  }
  return CreateObject(package, item, factory);
}

std::string Library::ResolvePicture(std::string_view url) const {
  if (url.empty()) return {};
  std::string_view packageName;
  std::string_view item;
  if (!SplitUrl(url, &packageName, &item)) {
    // "textures/ui/button" passes through as it is, while a malformed "ui:/main/ok" or an address
    // with another scheme is warned about and gives an empty string.
    if (!url.starts_with("ui:") && url.find("://") == std::string_view::npos)
      return std::string(url);  // a resource path
    WarnOnce(fmt::format("ui: '{}' is not a package address", url));
    return {};
  }
  if (const Package* package = FindPackage(packageName)) {
    if (auto it = package->items.find(item); it != package->items.end()) return it->second;
  }
  WarnOnce(fmt::format("ui: the address '{}' names no picture", url));
  return {};
}

std::unique_ptr<Node> Library::Build(const Package& package, const ElementDef& def, const Factory& factory) const {
  // An element made of another component starts as that component, then takes its own fields.
  const ElementDef* base = nullptr;
  if (!def.component.empty()) base = &package.components.find(def.component)->second;

  std::unique_ptr<Node> node;
  if (factory) node = factory();
  if (!node) {
    // The element's own kind wins over its base's; with neither it is a plain component. A factory
    // that returns a node bypasses this choice.
    const ElementKind kind = def.kind ? *def.kind : (base && base->kind ? *base->kind : ElementKind::Component);
    node = MakeKind(kind);
  }
  // Every element knows its library, so a loader resolves addresses before it joins a tree.
  node->SetLibrary(this);
  // Authored positions count from the parent's top-left corner unless an anchor says otherwise.
  node->rect().anchorMin = node->rect().anchorMax = node->rect().pivot = {0.0f, 0.0f};
  node->SetName(def.name);

  // Base first, so the element's fields overwrite it: a base 100 wide under an element that says
  // 200 ends at 200. Gears and controllers add up instead.
  std::vector<const ElementDef*> layers;
  if (base != nullptr) layers.push_back(base);
  layers.push_back(&def);
  for (const ElementDef* layer : layers) {
    ApplyCommon(*node, *layer);
    ApplyKind(*node, *layer);
    for (const Gear& gear : layer->gears) node->gears.push_back(gear);
    for (const ControllerDef& c : layer->controllers) node->AddController(c.name, c.pages);
  }
  // The base's children first, then the element's own, each above the ones before.
  for (const ElementDef* layer : layers) {
    // The factory is not handed down; it serves the root node alone.
    for (const ElementDef& child : layer->children) node->AddChild(Build(package, child, {}));
  }
  for (const ElementDef* layer : layers) ApplyAfterChildren(*node, *layer);

  CaptureAuthoredPlacements(*node);
  for (const ElementDef* layer : layers) {
    for (const ControllerDef& c : layer->controllers) {
      // A new controller already stands on page 0, so that page's gears are applied directly
      // instead of relying on a change of page. The authored selection follows, and one out of
      // range leaves page 0.
      node->ApplyGears(c.name, 0);
      if (Controller* controller = node->GetController(c.name)) controller->SetSelectedIndex(c.selected);
    }
  }
  // Comes last, when fields, children and pages are in place. Children are built inside the
  // recursion, so theirs has run before their parent's.
  node->OnConstruct();
  return node;
}

}  // namespace skiprock::uitk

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

template <class T, class V>
void Set(T& target, const std::optional<V>& value) {
  if (value) target = *value;
}

/// The fields every element has.
void ApplyCommon(Node& node, const ElementSpec& spec) {
  RectTransform& r = node.rect();
  Set(r.anchorMin, spec.anchorMin);
  Set(r.anchorMax, spec.anchorMax);
  Set(r.pivot, spec.pivot);
  Set(r.anchoredPosition, spec.position);
  Set(r.sizeDelta, spec.size);
  Set(r.rotation, spec.rotation);
  Set(r.visible, spec.visible);
  Set(node.alpha, spec.alpha);
  if (spec.enabled) node.SetEnabled(*spec.enabled);
  Set(node.blocksPointer, spec.touchable);
  Set(node.clipChildren, spec.clip);
  if (spec.image) {
    node.look.image = *spec.image;
    if (!spec.color) node.look.color = engine::Color::White();
  }
  Set(node.look.color, spec.color);
  if (spec.disabledColor) node.look.disabledColor = spec.disabledColor;
  Set(node.look.slice, spec.slice);
  Set(node.look.cornerRadius, spec.radius);
  Set(node.look.coverAspect, spec.coverAspect);
}

/// The fields of a kind, on the nodes that are of it.
void ApplyKind(Node& node, const ElementSpec& spec) {
  if (auto* text = dynamic_cast<TextField*>(&node)) {
    if (spec.text) text->SetText(*spec.text);
    Set(text->fontSize, spec.fontSize);
    Set(text->textColor, spec.textColor);
    Set(text->hAlign, spec.hAlign);
    Set(text->vAlign, spec.vAlign);
    Set(text->wrap, spec.wrap);
  }
  if (auto* input = dynamic_cast<TextInput*>(&node)) {
    Set(input->prompt, spec.prompt);
    Set(input->promptColor, spec.promptColor);
    if (spec.maxLength && *spec.maxLength > 0) input->maxLength = static_cast<size_t>(*spec.maxLength);
  }
  if (auto* list = dynamic_cast<ListView*>(&node)) {
    Set(list->defaultItem, spec.listItem);
    Set(list->lineGap, spec.lineGap);
  }
  if (auto* loader = dynamic_cast<Loader*>(&node)) {
    if (spec.fitPicture) loader->fill = *spec.fitPicture ? Loader::Fill::Fit : Loader::Fill::Stretch;
  }
  if (auto* bar = dynamic_cast<ProgressBar*>(&node)) Set(bar->max, spec.max);
}

/// What must wait until the children exist: titles, selections, values, addresses.
void ApplyAfterChildren(Node& node, const ElementSpec& spec) {
  if (auto* button = dynamic_cast<Button*>(&node)) {
    if (spec.checkMode) button->mode = *spec.checkMode ? Button::Mode::Check : Button::Mode::Common;
    if (spec.title) button->SetTitle(*spec.title);
    if (spec.selected) button->SetSelected(*spec.selected);
  }
  if (auto* loader = dynamic_cast<Loader*>(&node); loader && spec.url) loader->SetUrl(*spec.url);
  if (auto* bar = dynamic_cast<ProgressBar*>(&node); bar && spec.value) bar->SetValue(*spec.value);
}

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
  const std::string name = package.name;
  packages_.insert_or_assign(name, std::move(package));
  return packages_.find(name)->second;
}

const Package* Library::FindPackage(std::string_view name) const {
  const auto it = packages_.find(name);
  return it == packages_.end() ? nullptr : &it->second;
}

void Library::WarnOnce(std::string message) const {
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
    if (!url.starts_with("ui:") && url.find("://") == std::string_view::npos) return std::string(url);  // a resource path
    WarnOnce(fmt::format("ui: '{}' is not a package address", url));
    return {};
  }
  if (const Package* package = FindPackage(packageName)) {
    if (auto it = package->items.find(item); it != package->items.end()) return it->second;
  }
  WarnOnce(fmt::format("ui: the address '{}' names no picture", url));
  return {};
}

std::unique_ptr<Node> Library::Build(const Package& package, const ElementSpec& spec, const Factory& factory) const {
  // An element made of another component starts as that component, then takes its own fields.
  const ElementSpec* base = nullptr;
  if (!spec.component.empty()) base = &package.components.find(spec.component)->second;

  std::unique_ptr<Node> node;
  if (factory) node = factory();
  if (!node) {
    const ElementKind kind = spec.kind ? *spec.kind : (base && base->kind ? *base->kind : ElementKind::Component);
    node = MakeKind(kind);
  }
  // Every element knows its library, so a loader resolves addresses before it joins a tree.
  node->SetLibrary(this);
  // Authored positions count from the parent's top-left corner unless an anchor says otherwise.
  node->rect().anchorMin = node->rect().anchorMax = node->rect().pivot = {0.0f, 0.0f};
  node->SetName(spec.name);

  std::vector<const ElementSpec*> layers;
  if (base != nullptr) layers.push_back(base);
  layers.push_back(&spec);
  for (const ElementSpec* layer : layers) {
    ApplyCommon(*node, *layer);
    ApplyKind(*node, *layer);
    for (const Gear& gear : layer->gears) node->gears.push_back(gear);
    for (const ControllerSpec& c : layer->controllers) node->AddController(c.name, c.pages);
  }
  // The base's children first, then the element's own, each above the ones before.
  for (const ElementSpec* layer : layers) {
    for (const ElementSpec& child : layer->children) node->AddChild(Build(package, child, {}));
  }
  for (const ElementSpec* layer : layers) ApplyAfterChildren(*node, *layer);

  CaptureAuthoredPlacements(*node);
  for (const ElementSpec* layer : layers) {
    for (const ControllerSpec& c : layer->controllers) {
      node->ApplyGears(c.name, 0);
      if (Controller* controller = node->GetController(c.name)) controller->SetSelectedIndex(c.selected);
    }
  }
  node->OnConstruct();
  return node;
}

}  // namespace skiprock::uitk

/*
 * Turns the JSON text of a UI package into a checked Package, or throws a PackageError that names
 * the source and the place. ParsePackage reads the name and the picture items first, because
 * reading a component looks pictures up in them. An ElementReader then walks each component,
 * sending each key through a table of setters and making a fresh reader for each child, so errors
 * carry the element path. References between components are checked last, when the whole set is
 * known, so a component may refer to one read after it. The first problem ends the load, and no
 * partly filled package is returned.
 */
#include "platform/uitk/package.h"

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/engine/bounded_file.h"

namespace skiprock::uitk {

namespace {

using nlohmann::json;

constexpr std::string_view kUrlScheme = "ui://";

/// Reads one element's fields, naming the file, component and element path in every error.
class ElementReader {
 public:
  // Keeps a reference to the package still being filled, so its source, name and items must be set
  // before an element is read.
  ElementReader(const Package& package, std::string component) : package_(package), component_(std::move(component)) {}

  ElementDef Read(const json& node, const std::string& path) {
    path_ = path;
    if (!node.is_object()) Fail("", "must be an object");
    ElementDef def;
    // nlohmann::json keeps object keys sorted, so fields are read in alphabetical order, not in
    // file order, and later ones win. "anchor" sets both anchors and the pivot before "anchorMin",
    // "anchorMax" or "pivot" can override them, and "margin" comes before "pos" and "size".
    for (const auto& [key, value] : node.items()) ReadField(def, key, value);
    return def;
  }

 private:
  // Builds messages such as "x.json: component 'menu', element 'toast/title': field 'alpha' must
  // be a number". The element part is left out for the component's own root, whose path is empty.
  // Since it does not return, callers can use the value right after their check.
  [[noreturn]] void Fail(std::string_view field, std::string_view problem) const {
    std::string where = fmt::format("{}: component '{}'", package_.source, component_);
    if (!path_.empty()) where += fmt::format(", element '{}'", path_);
    if (!field.empty()) where += fmt::format(": field '{}'", field);
    throw PackageError(fmt::format("{} {}", where, problem));
  }

  float Number(std::string_view field, const json& v) const {
    if (!v.is_number()) Fail(field, "must be a number");
    const double d = v.get<double>();
    // The limit of one million also keeps the later casts to int (slice, maxLength, selected)
    // within range; those casts drop the fraction, so 2.7 becomes 2.
    if (!std::isfinite(d) || std::abs(d) > 1e6) Fail(field, "must be a finite number of moderate size");
    return static_cast<float>(d);
  }
  bool Bool(std::string_view field, const json& v) const {
    if (!v.is_boolean()) Fail(field, "must be true or false");
    return v.get<bool>();
  }
  std::string Text(std::string_view field, const json& v) const {
    if (!v.is_string()) Fail(field, "must be a string");
    return v.get<std::string>();
  }
  engine::Vec2 Pair(std::string_view field, const json& v) const {
    if (!v.is_array() || v.size() != 2) Fail(field, "must be an array of two numbers");
    return {Number(field, v[0]), Number(field, v[1])};
  }
  std::vector<float> Numbers(std::string_view field, const json& v, size_t count) const {
    if (!v.is_array() || v.size() != count) Fail(field, fmt::format("must be an array of {} numbers", count));
    std::vector<float> out;
    for (const json& n : v) out.push_back(Number(field, n));
    return out;
  }
  engine::Color Colour(std::string_view field, const json& v) const {
    // A value that is not a string becomes an empty text, which the length check below refuses
    // with the same message as a badly written colour.
    const std::string text = v.is_string() ? v.get<std::string>() : std::string();
    if (text.size() != 7 && text.size() != 9) Fail(field, "must be \"#rrggbb\" or \"#rrggbbaa\"");
    // Must come before the conversion: std::stoi would accept a sign or stop early at a stray
    // letter, and would throw its own exception on text with no digits.
    if (text[0] != '#' || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
      Fail(field, "must be \"#rrggbb\" or \"#rrggbbaa\"");
    }
    // Reads two hex digits at an offset. "#ff8000" gives 255, 128, 0 and, having no fourth pair,
    // alpha 255; "#ff800080" gives the same colour with alpha 128.
    auto byte = [&](size_t at) { return std::stoi(text.substr(at, 2), nullptr, 16); };
    return engine::Color::FromBytes(byte(1), byte(3), byte(5), text.size() == 9 ? byte(7) : 255);
  }
  /// An item name, "ui://<this package>/<item>", or a resource path holding a '/'.
  std::string Picture(std::string_view field, const json& v) const {
    std::string name = Text(field, v);
    if (name.starts_with(kUrlScheme)) {
      const std::string prefix = fmt::format("{}{}/", kUrlScheme, package_.name);
      if (!name.starts_with(prefix)) Fail(field, fmt::format("names another package (\"{}\")", name));
      name = name.substr(prefix.size());
    } else if (name.find('/') != std::string::npos) {
      return name;
    }
    const auto it = package_.items.find(name);
    if (it == package_.items.end()) Fail(field, fmt::format("names no item of the package (\"{}\")", name));
    return it->second;
  }

  void Anchor(ElementDef& def, const json& v) {
    static const std::map<std::string, engine::Vec2, std::less<>> kPoints = {
        {"top-left", {0, 0}},    {"top", {0.5f, 0}},       {"top-right", {1, 0}},
        {"left", {0, 0.5f}},     {"center", {0.5f, 0.5f}}, {"right", {1, 0.5f}},
        {"bottom-left", {0, 1}}, {"bottom", {0.5f, 1}},    {"bottom-right", {1, 1}},
    };
    const std::string name = Text("anchor", v);
    if (name == "stretch") {
      def.anchorMin = engine::Vec2{0, 0};
      def.anchorMax = engine::Vec2{1, 1};
      def.pivot = engine::Vec2{0.5f, 0.5f};
      // With both anchors at the parent's corners, a zero size means exactly the parent's size. A
      // "margin" or "size" field is read after this one and replaces it.
      if (!def.size) def.size = engine::Vec2{0, 0};
      return;
    }
    const auto it = kPoints.find(name);
    if (it == kPoints.end()) Fail("anchor", fmt::format("is not a known anchor (\"{}\")", name));
    // The pivot follows the anchor, so an offset is measured between matching points: with
    // "bottom-right" and position 0, 0 the element's bottom right corner sits on the parent's. Y
    // grows downwards, so top is 0 and bottom is 1.
    def.anchorMin = def.anchorMax = def.pivot = it->second;
  }

  ElementKind Kind(const json& v) const {
    static const std::map<std::string, ElementKind, std::less<>> kKinds = {
        {"component", ElementKind::Component}, {"text", ElementKind::Text},
        {"input", ElementKind::Input},         {"button", ElementKind::Button},
        {"list", ElementKind::List},           {"loader", ElementKind::Loader},
        {"graph", ElementKind::Graph},         {"progress", ElementKind::ProgressBar},
    };
    const std::string name = Text("type", v);
    const auto it = kKinds.find(name);
    if (it == kKinds.end()) Fail("type", fmt::format("is not a known kind (\"{}\")", name));
    return it->second;
  }

  std::vector<int> Pages(std::string_view field, const json& v) const {
    if (!v.is_array()) Fail(field, "must be an array of page numbers");
    std::vector<int> pages;
    for (const json& p : v) {
      // A page written as 1.0 is refused too, because the parser stores a number with a decimal
      // point as a float, not as an integer.
      if (!p.is_number_integer() || p.get<int>() < 0) Fail(field, "must be an array of page numbers");
      pages.push_back(p.get<int>());
    }
    return pages;
  }

  void Gears(ElementDef& def, const json& v) {
    if (!v.is_object()) Fail("gears", "must map controller names to gears");
    for (const auto& [controller, gearJson] : v.items()) {
      // For {"tab": {"visible": [0, 2], "pages": {"1": {"pos": [10, 20]}}}} this makes one gear
      // that follows "tab", shows the element on pages 0 and 2, and has a position for page 1. The
      // dotted name grows with each level, so an error can point at "gears.tab.pages.1.pos".
      const std::string field = "gears." + controller;
      if (!gearJson.is_object()) Fail(field, "must be an object");
      Gear gear;
      gear.controller = controller;
      for (const auto& [key, value] : gearJson.items()) {
        if (key == "visible") {
          gear.visiblePages = Pages(field + ".visible", value);
        } else if (key == "pages") {
          if (!value.is_object()) Fail(field + ".pages", "must map page numbers to placements");
          for (const auto& [page, placementJson] : value.items()) {
            const std::string pageField = field + ".pages." + page;
            // JSON keys are strings, so the number is checked by hand. One to three digits keep
            // std::stoi below from throwing or overflowing, the highest page being 999. "01" and
            // "1" mean the same page, and the one read last replaces the other.
            if (page.empty() || page.find_first_not_of("0123456789") != std::string::npos || page.size() > 3) {
              Fail(pageField, "must be keyed by a page number");
            }
            if (!placementJson.is_object()) Fail(pageField, "must be an object");
            Gear::Placement placement;
            for (const auto& [pk, pv] : placementJson.items()) {
              if (pk == "pos")
                placement.position = Pair(pageField + ".pos", pv);
              else if (pk == "size")
                placement.size = Pair(pageField + ".size", pv);
              else
                Fail(pageField + "." + pk, "is not a placement field (pos, size)");
            }
            gear.placements[std::stoi(page)] = placement;
          }
        } else {
          Fail(field + "." + key, "is not a gear field (visible, pages)");
        }
      }
      def.gears.push_back(std::move(gear));
    }
  }

  void Controllers(ElementDef& def, const json& v) {
    if (!v.is_array()) Fail("controllers", "must be an array");
    for (const json& c : v) {
      if (!c.is_object()) Fail("controllers", "must hold objects with a name and pages");
      ControllerDef controller;
      for (const auto& [key, value] : c.items()) {
        if (key == "name") {
          controller.name = Text("controllers.name", value);
        } else if (key == "pages") {
          if (!value.is_array() || value.empty()) Fail("controllers.pages", "must be a non-empty array of names");
          for (const json& page : value) controller.pages.push_back(Text("controllers.pages", page));
        } else if (key == "selected") {
          controller.selected = static_cast<int>(Number("controllers.selected", value));
        } else {
          Fail("controllers." + key, "is not a controller field (name, pages, selected)");
        }
      }
      // Tested after the loop because a key that is absent never reaches its branch above; an
      // empty name is caught here as well.
      if (controller.name.empty()) Fail("controllers.name", "is missing");
      if (controller.pages.empty()) Fail("controllers.pages", "is missing");
      def.controllers.push_back(std::move(controller));
    }
  }

  void ReadField(ElementDef& element, const std::string& key, const json& value) {
    using Setter = std::function<void(ElementReader&, ElementDef&, const json&)>;
    // Built once, on first use, and shared by all readers, so the setters capture nothing and get
    // the reader and the element as arguments. They are written inside a member function, which
    // lets them call the private helpers. A new field needs an entry here, or the lookup at the
    // end refuses it.
    static const std::map<std::string, Setter, std::less<>> kFields = {
        {"name", [](auto& r, auto& s, const json& v) { s.name = r.Text("name", v); }},
        {"type", [](auto& r, auto& s, const json& v) { s.kind = r.Kind(v); }},
        {"component", [](auto& r, auto& s, const json& v) { s.component = r.Text("component", v); }},
        {"anchor", [](auto& r, auto& s, const json& v) { r.Anchor(s, v); }},
        {"anchorMin", [](auto& r, auto& s, const json& v) { s.anchorMin = r.Pair("anchorMin", v); }},
        {"anchorMax", [](auto& r, auto& s, const json& v) { s.anchorMax = r.Pair("anchorMax", v); }},
        {"pivot", [](auto& r, auto& s, const json& v) { s.pivot = r.Pair("pivot", v); }},
        {"pos", [](auto& r, auto& s, const json& v) { s.position = r.Pair("pos", v); }},
        {"size", [](auto& r, auto& s, const json& v) { s.size = r.Pair("size", v); }},
        {"margin",
         [](auto& r, auto& s, const json& v) {
           const std::vector<float> m = r.Numbers("margin", v, 4);  // left, top, right, bottom
           // Written for an element stretched over its parent with a centred pivot. Margins 10,
           // 20, 30, 40 give position -10, -10 and size -40, -60: in a parent 200 wide the element
           // is 160 wide with its centre at 90, so it runs from 10 to 170 and leaves 30 on the
           // right.
           s.position = engine::Vec2{(m[0] - m[2]) * 0.5f, (m[1] - m[3]) * 0.5f};
           s.size = engine::Vec2{-(m[0] + m[2]), -(m[1] + m[3])};
         }},
        {"rotation", [](auto& r, auto& s, const json& v) { s.rotation = r.Number("rotation", v); }},
        {"alpha", [](auto& r, auto& s, const json& v) { s.alpha = r.Number("alpha", v); }},
        {"visible", [](auto& r, auto& s, const json& v) { s.visible = r.Bool("visible", v); }},
        {"enabled", [](auto& r, auto& s, const json& v) { s.enabled = r.Bool("enabled", v); }},
        {"touchable", [](auto& r, auto& s, const json& v) { s.touchable = r.Bool("touchable", v); }},
        {"clip", [](auto& r, auto& s, const json& v) { s.clip = r.Bool("clip", v); }},
        {"color", [](auto& r, auto& s, const json& v) { s.color = r.Colour("color", v); }},
        {"disabledColor", [](auto& r, auto& s, const json& v) { s.disabledColor = r.Colour("disabledColor", v); }},
        {"image", [](auto& r, auto& s, const json& v) { s.image = r.Picture("image", v); }},
        {"slice",
         [](auto& r, auto& s, const json& v) {
           const std::vector<float> n = r.Numbers("slice", v, 4);
           s.slice = NineSlice{static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]),
                               static_cast<int>(n[3])};
         }},
        {"radius", [](auto& r, auto& s, const json& v) { s.radius = r.Number("radius", v); }},
        {"cover",
         [](auto& r, auto& s, const json& v) {
           const engine::Vec2 size = r.Pair("cover", v);
           // Checked before the division, and it keeps the aspect above 0, which matters later:
           // the drawing code divides by it, and 0 there means a stretched picture. A size of 1920
           // by 1080 gives about 1.78.
           if (!(size.x > 0.0f && size.y > 0.0f)) r.Fail("cover", "must be the picture's width and height, above 0");
           s.coverAspect = size.x / size.y;
         }},
        {"text", [](auto& r, auto& s, const json& v) { s.text = r.Text("text", v); }},
        {"prompt", [](auto& r, auto& s, const json& v) { s.prompt = r.Text("prompt", v); }},
        {"fontSize", [](auto& r, auto& s, const json& v) { s.fontSize = r.Number("fontSize", v); }},
        {"textColor", [](auto& r, auto& s, const json& v) { s.textColor = r.Colour("textColor", v); }},
        {"promptColor", [](auto& r, auto& s, const json& v) { s.promptColor = r.Colour("promptColor", v); }},
        {"align",
         [](auto& r, auto& s, const json& v) {
           const std::string a = r.Text("align", v);
           if (a == "left") s.hAlign = HAlign::Left;
           else if (a == "center") s.hAlign = HAlign::Center;
           else if (a == "right") s.hAlign = HAlign::Right;
           else r.Fail("align", "must be left, center or right");
         }},
        {"valign",
         [](auto& r, auto& s, const json& v) {
           const std::string a = r.Text("valign", v);
           if (a == "top") s.vAlign = VAlign::Top;
           else if (a == "middle") s.vAlign = VAlign::Middle;
           else if (a == "bottom") s.vAlign = VAlign::Bottom;
           else r.Fail("valign", "must be top, middle or bottom");
         }},
        {"wrap", [](auto& r, auto& s, const json& v) { s.wrap = r.Bool("wrap", v); }},
        {"maxLength", [](auto& r, auto& s, const json& v) { s.maxLength = static_cast<int>(r.Number("maxLength", v)); }},
        {"mode",
         [](auto& r, auto& s, const json& v) {
           const std::string m = r.Text("mode", v);
           if (m != "common" && m != "check") r.Fail("mode", "must be common or check");
           s.checkMode = m == "check";
         }},
        {"selected", [](auto& r, auto& s, const json& v) { s.selected = r.Bool("selected", v); }},
        {"title", [](auto& r, auto& s, const json& v) { s.title = r.Text("title", v); }},
        {"item", [](auto& r, auto& s, const json& v) { s.listItem = r.Text("item", v); }},
        {"lineGap", [](auto& r, auto& s, const json& v) { s.lineGap = r.Number("lineGap", v); }},
        {"url", [](auto& r, auto& s, const json& v) { s.url = r.Text("url", v); }},
        {"fill",
         [](auto& r, auto& s, const json& v) {
           const std::string f = r.Text("fill", v);
           if (f != "stretch" && f != "fit") r.Fail("fill", "must be stretch or fit");
           s.fitPicture = f == "fit";
         }},
        {"max", [](auto& r, auto& s, const json& v) { s.max = r.Number("max", v); }},
        {"value", [](auto& r, auto& s, const json& v) { s.value = r.Number("value", v); }},
        {"gears", [](auto& r, auto& s, const json& v) { r.Gears(s, v); }},
        {"controllers", [](auto& r, auto& s, const json& v) { r.Controllers(s, v); }},
        {"children",
         [](auto& r, auto& s, const json& v) {
           if (!v.is_array()) r.Fail("children", "must be an array");
           const std::string parentPath = r.path_;
           for (size_t i = 0; i < v.size(); ++i) {
             const json& child = v[i];
             // The name is taken ahead of the full read so that errors inside the child can
             // already show it. A child without a usable name appears by its index, the third one
             // as "#2".
             std::string name = child.is_object() && child.contains("name") && child["name"].is_string()
                                    ? child["name"].template get<std::string>()
                                    : fmt::format("#{}", i);
             // A separate reader, because Read overwrites path_: reusing this one would leave the
             // child's path in errors about the parent's remaining fields.
             ElementReader inner(r.package_, r.component_);
             ElementDef def = inner.Read(child, parentPath.empty() ? name : parentPath + "/" + name);
             // Children are found by name at run time, so each needs one. A component's root is
             // exempt, as ParsePackage names it after its key.
             if (def.name.empty()) inner.Fail("name", "is missing");
             s.children.push_back(std::move(def));
           }
         }},
    };
    const auto it = kFields.find(key);
    if (it == kFields.end()) Fail(key, "is not a known field");
    it->second(*this, element, value);
  }

  const Package& package_;
  std::string component_;
  // Names from below the component's root down to this element, joined by '/'; empty for the root
  // itself.
  std::string path_;
};

/// Every "component" an element names exists, and no component contains itself.
void CheckReferences(const Package& package) {
  // A std::function, since a lambda held in an auto variable could not call itself by name. The
  // chain lists the components entered on the way from the starting one to the current element.
  std::function<void(const std::string&, const ElementDef&, std::vector<std::string>&)> visit;
  visit = [&](const std::string& owner, const ElementDef& def, std::vector<std::string>& chain) {
    if (!def.component.empty()) {
      const auto it = package.components.find(def.component);
      if (it == package.components.end()) {
        throw PackageError(
            fmt::format("{}: component '{}', element '{}': field 'component' names no component (\"{}\")",
                        package.source, owner, def.name, def.component));
      }
      // If a holds b and b holds a, the walk from a reaches b with the chain a, b, meets a again
      // and throws. This test also ends the recursion, since a component cannot be entered twice
      // on one path.
      if (std::find(chain.begin(), chain.end(), def.component) != chain.end()) {
        throw PackageError(fmt::format("{}: component '{}' contains itself through element '{}'", package.source,
                                       def.component, def.name));
      }
      chain.push_back(def.component);
      visit(def.component, it->second, chain);
      // Leaving the component takes it off the chain, so using it twice side by side is allowed;
      // just nesting it in itself is an error.
      chain.pop_back();
    }
    // A list's row component must exist but is not entered: rows are made when the list asks for
    // them, not while the component is built, so a row is not counted as containment.
    if (def.listItem) {
      const std::string prefix = fmt::format("{}{}/", kUrlScheme, package.name);
      const std::string item = def.listItem->starts_with(prefix) ? def.listItem->substr(prefix.size()) : "";
      if (!package.components.contains(item)) {
        throw PackageError(fmt::format("{}: component '{}', element '{}': field 'item' names no component (\"{}\")",
                                       package.source, owner, def.name, *def.listItem));
      }
    }
    for (const ElementDef& child : def.children) visit(owner, child, chain);
  };
  for (const auto& [name, def] : package.components) {
    // The chain starts with the component's own name, so one that holds itself directly is caught
    // at the first step.
    std::vector<std::string> chain{name};
    visit(name, def, chain);
  }
}

}  // namespace

Package ParsePackage(std::string_view text, const std::string& source) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    // Rethrown as a PackageError, so a caller handles broken JSON like the other package errors;
    // the byte offset helps to find the spot in the text.
    throw PackageError(fmt::format("{}: malformed JSON at byte {}", source, e.byte));
  }
  if (!root.is_object()) throw PackageError(fmt::format("{}: must hold one JSON object", source));

  Package package;
  package.source = source;
  for (const auto& [key, value] : root.items()) {
    if (key != "name" && key != "items" && key != "components") {
      throw PackageError(fmt::format("{}: field '{}' is not a package field (name, items, components)", source, key));
    }
  }
  // The order of the tests matters: the type is checked before get, which would throw the JSON
  // library's own exception on a value that is not a string.
  if (!root.contains("name") || !root["name"].is_string() || root["name"].get<std::string>().empty()) {
    throw PackageError(fmt::format("{}: field 'name' must be the package's name", source));
  }
  package.name = root["name"].get<std::string>();

  if (root.contains("items")) {
    const json& items = root["items"];
    if (!items.is_object())
      throw PackageError(fmt::format("{}: field 'items' must map item names to pictures", source));
    for (const auto& [name, path] : items.items()) {
      if (!path.is_string() || path.get<std::string>().empty()) {
        throw PackageError(fmt::format("{}: item '{}' must name a picture path", source, name));
      }
      package.items[name] = path.get<std::string>();
    }
  }

  // Unlike "items", this field is required, though an empty object passes.
  if (!root.contains("components") || !root["components"].is_object()) {
    throw PackageError(fmt::format("{}: field 'components' must map component names to components", source));
  }
  for (const auto& [name, body] : root["components"].items()) {
    ElementReader reader(package, name);
    ElementDef def = reader.Read(body, "");
    // The key is the component's name and replaces a "name" field written in its body, so lookups
    // by key and the stored name agree.
    def.name = name;
    package.components[name] = std::move(def);
  }
  CheckReferences(package);
  return package;
}

Package LoadPackageFile(const std::filesystem::path& file) {
  constexpr engine::FileBound kBound{16 << 20, "a UI package"};
  std::string why;
  const std::optional<std::string> text = engine::ReadBoundedFile(file, kBound, &why);
  // The reader reports failure through an empty result and puts the reason in why, which becomes
  // part of the message. The file path is passed on as the source, so parse errors name the file
  // in the same way.
  if (!text) throw PackageError(fmt::format("{}: {}", file.string(), why));
  return ParsePackage(*text, file.string());
}

}  // namespace skiprock::uitk

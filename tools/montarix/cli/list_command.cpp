// `montarix list [NAME]`: the processors the host manager makes (the
// plug-in's, the host's effects and transitions) with their properties, and
// the output kinds. The type and default of each property come from the
// processor itself, its range and meaning from the job catalogue.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "common/host_objects.h"
#include "common/messages.h"
#include "job/catalogue.h"
#include "output/output.h"

namespace mxcli {
namespace {

using mxtool::ProcessorEntry;
using mxtool::ProcessorKind;

// Holds copies of what a processor reports, so PrintOne can print after PropertiesOf has let the
// processor go.
struct Property {
  std::string name;
  // Filled by GetProperty and turned into a word by TypeName; a value left at 0 prints as "text".
  int32_t type = 0;
  std::string initial;
};

// Types 2, 3 and 4 share one word; a number without a case of its own, 0 included, prints as
// "text".
const char* TypeName(int32_t type) {
  switch (type) {
    case 1:
      return "number";
    case 2:
    case 3:
    case 4:
      return "integer";
    default:
      return "text";
  }
}

// Makes a processor just to question it. The result is empty both when the processor can't be made
// and when it has no property list, and PrintOne then prints the name line alone.
std::vector<Property> PropertiesOf(qhost::Manager& manager, const std::string& name) {
  std::vector<Property> properties;
  mxtool::ClearSink();
  mxtool::ProcPtr proc(manager.CreateVideoProc(name.c_str()));
  if (!proc) return properties;
  if (IStrings* names = proc->GetPropertyNames()) {
    for (int32_t i = 0; i < names->GetCount(); ++i) {
      IString* item = names->GetAt(i);
      if (!item || !item->CStr()) continue;
      Property property;
      property.name = item->CStr();
      // Nothing has been set on this new processor, so the value read here is its default. The
      // same call fills in the type.
      const char* initial = proc->GetProperty(item->CStr(), &property.type);
      // A std::string must not be built from a null pointer, so a property without a value gets an
      // empty default.
      property.initial = initial ? initial : "";
      properties.push_back(property);
    }
    names->Release();
  }
  mxtool::ClearSink();
  return properties;
}

// A null entry means the caller has no catalogue text for this name: the properties still print,
// with name, type and default but without range or meaning.
void PrintOne(qhost::Manager& manager, const std::string& name, const ProcessorEntry* entry) {
  std::printf("  %-22s %s\n", name.c_str(), entry ? entry->meaning : "(the host's)");
  for (const Property& property : PropertiesOf(manager, name)) {
    const mxtool::PropertyEntry* known = nullptr;
    if (entry) {
      for (const auto& p : entry->properties) {
        if (property.name == p.name) known = &p;
      }
    }
    std::printf("      %-10s %-7s default %-6s %s%s%s\n", property.name.c_str(), TypeName(property.type),
                mxtool::Printable(property.initial).c_str(), known ? known->range : "",
                known ? ": " : "", known ? known->meaning : "");
  }
}

class ListCommand : public Command {
 public:
  void Define(CLI::App* app) override {
    app->add_option("name", name_, "one processor, effect or transition to show (default: all)")->type_name("NAME");
    app->add_flag("--names", namesOnly_, "print the names alone, one a line");
  }

  int Run(Context& context) override {
    std::string reason;
    qhost::Manager& manager = context.Manager(&reason);
    // A plug-in that didn't load is a warning here, not an end: the list goes on with the names
    // the manager still gives.
    if (!reason.empty()) mxtool::Warn("the plug-in is not loaded: " + reason);
    const std::vector<std::string> names = manager.ProcessorNames();
    // Tested before NAME, so --names prints the full list even when a NAME is given too.
    if (namesOnly_) {
      for (const std::string& name : names) std::printf("%s\n", name.c_str());
      return 0;
    }
    if (!name_.empty()) {
      for (const std::string& name : names) {
        // The match is exact, case included. A name the manager knows but the catalogue doesn't is
        // still shown, as PrintOne accepts a null entry.
        if (name == name_) {
          PrintOne(manager, name, mxtool::FindInCatalogue(name.c_str()));
          return 0;
        }
      }
      mxtool::Error("no processor, effect or transition is called '" + mxtool::Printable(name_) +
                    "' (montarix list --names shows them)");
      return kUsage;
    }
    const struct {
      ProcessorKind kind;
      const char* heading;
    } kGroups[] = {
        {ProcessorKind::kProcessor, "Processors (a job's \"processor\"; made through the host manager):"},
        {ProcessorKind::kEffect, "Effects (a clip's or watermark's \"effects\", a watermark job's \"frameEffects\"):"},
        {ProcessorKind::kTransition, "Transitions (a clip's \"transition\"):"},
    };
    // Starts with all names and loses each one a group prints; what is left has no catalogue
    // entry, or one of a kind outside kGroups.
    std::vector<std::string> others = names;
    for (const auto& group : kGroups) {
      std::printf("%s\n", group.heading);
      for (const std::string& name : names) {
        const ProcessorEntry* entry = mxtool::FindInCatalogue(name.c_str());
        if (!entry || entry->kind != group.kind) continue;
        PrintOne(manager, name, entry);
        // Erasing from the copy leaves names, which the loop is walking, untouched.
        others.erase(std::remove(others.begin(), others.end(), name), others.end());
      }
    }
    if (!others.empty()) {
      std::printf("Other processors:\n");
      for (const std::string& name : others) PrintOne(manager, name, nullptr);
    }
    std::printf("Outputs (chosen by the file's extension):\n");
    // The table of outputs ends at the entry whose name is null.
    for (const mxtool::OutputBackend* b = mxtool::OutputBackends(); b->name; ++b) {
      std::string exts;
      for (const char* ext : b->extensions) {
        // Null slots of the extension array are skipped, and the space goes in only before a
        // second or later extension: "mp4" and "mov" would give "mp4 mov".
        if (ext) exts += (exts.empty() ? "" : " ") + std::string(ext);
      }
      std::printf("  %-10s %s\n", exts.c_str(), b->description);
    }
    return 0;
  }

 private:
  std::string name_;
  bool namesOnly_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeListCommand() { return std::make_unique<ListCommand>(); }

}  // namespace mxcli

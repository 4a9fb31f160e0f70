// `montarix list`: the processors the host manager makes and the output kinds.
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "common/host_objects.h"
#include "common/messages.h"
#include "output/output.h"

namespace mxcli {
namespace {

class ListCommand : public Command {
 public:
  void Define(CLI::App*) override {}

  int Run(Context& context) override {
    std::string reason;
    qhost::Manager& manager = context.Manager(&reason);
    if (!reason.empty()) mxtool::Warn("the plug-in is not loaded: " + reason);
    std::printf("Processors (made through the host manager):\n");
    for (const std::string& name : manager.ProcessorNames()) {
      mxtool::ClearSink();
      mxtool::ProcPtr proc(manager.CreateVideoProc(name.c_str()));
      std::string properties;
      int32_t mode = 0;
      if (proc) {
        mode = proc->GetProcessMode();
        if (IStrings* names = proc->GetPropertyNames()) {
          for (int32_t i = 0; i < names->GetCount(); ++i) {
            IString* item = names->GetAt(i);
            if (item && item->CStr()) properties += (properties.empty() ? "" : ", ") + std::string(item->CStr());
          }
          names->Release();
        }
      }
      std::printf("  %-22s process mode %d%s%s\n", name.c_str(), mode, properties.empty() ? "" : ", properties: ",
                  properties.c_str());
    }
    std::printf("Outputs (chosen by the file's extension):\n");
    for (const mxtool::OutputBackend* b = mxtool::OutputBackends(); b->name; ++b) {
      std::string exts;
      for (const char* ext : b->extensions) {
        if (ext) exts += (exts.empty() ? "" : " ") + std::string(ext);
      }
      std::printf("  %-10s %s\n", exts.c_str(), b->description);
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<Command> MakeListCommand() { return std::make_unique<ListCommand>(); }

}  // namespace mxcli

#pragma once
// The shell's translator loader (module "bootstrap.src.Translator.init").
//
// Loading it creates the global `Translator` as a new instance, in the shell stage, and puts
// the shell's `TR` and `TR_Node` behind the translation entry points every screen calls. The
// start-up shell loads it first thing and then calls `ResetTranslator`.
namespace lk {

inline constexpr const char* kShellTranslatorModule = "bootstrap.src.Translator.init";

void LoadShellTranslator();
// Registers the loader with the module cache.
void registerShellTranslatorModule();

}  // namespace lk

#pragma once
// The launcher package's translator front end (module "launcherkit.src.bootstrap.init").
//
// Loading it drops its eight companions from the module cache and loads them again, so that
// each load runs the copies found first at that moment (a hot-updated package's, which lies
// ahead of the packaged one):
//   GetLang          the package stage of the translator: the language chosen in the settings
//   ResetTranslator  the package tables after the shell table
//   TR               TR_Node with the package's fitting
//   SearchPath       `search_paths`, AddBootStrapSearchPath, RemoveBootStrapSearchPath
//   Statistical, callstack, json_patch   the error report, the error handler and the decode
//                    patch, where those modules are registered
//   GetTranslate     dropped only; the loader then publishes its class as `GetTranslate`
// The `Translator` instance and its dictionary stay those the shell created, and so does `TR`.
namespace lk {

inline constexpr const char* kPackageTranslatorModule = "launcherkit.src.bootstrap.init";

// Registers the loader and the companions this package defines with the module cache.
void registerPackageTranslatorModules();

}  // namespace lk

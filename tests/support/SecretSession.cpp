/*
 * Starts a private bus and then a keyring daemon on it, at most once per process, and reads stored
 * passwords back in two ways: through libsecret and by plain D-Bus calls. One static Session keeps
 * the outcome, the temporary home and the child process ids, from which the exit hook stops both
 * daemons and deletes the home. Starting changes HOME, the XDG folders and the bus address for the
 * whole process, so ensure() has to come before code that reads them.
 */
#include "support/SecretSession.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace lk::test {

namespace {

namespace fs = std::filesystem;

// `tried` is kept apart from `ok` so that a failed start is remembered and not repeated. A process
// id of -1 means there is no child to stop.
struct Session {
  bool tried = false;
  bool ok = false;
  std::string error;
  fs::path home;
  pid_t bus = -1;
  pid_t keyring = -1;
};

Session& session() {
  static Session s;
  return s;
}

// Asks with SIGTERM, polls for about a second (100 rounds of 10 ms), then kills. Waiting for the
// child reaps it, and resetting the id keeps a later call from signalling a number the system may
// have reused.
void stopChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// The keyring is a client of the bus, so it goes first; the home goes last because both daemons
// use it. The error code keeps a failed removal from throwing inside an exit hook.
void stopAll() {
  auto& s = session();
  stopChild(s.keyring);
  stopChild(s.bus);
  std::error_code ec;
  if (!s.home.empty()) fs::remove_all(s.home, ec);
}

// Starts `argv` with stdin from `input` (when given) and stdout into `out` (when given).
pid_t spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd) {
  // The parent leaves here with the child's id, or -1 when the fork failed; everything below runs
  // in the child.
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The daemons go with the test process, also when it dies without running its exit hooks.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (stdinFd >= 0) dup2(stdinFd, 0);
  if (stdoutFd >= 0) dup2(stdoutFd, 1);
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) dup2(devnull, 2);
  if (stdoutFd < 0 && devnull >= 0) dup2(devnull, 1);
  // The keyring's child inherits the write end of its own stdin pipe; left open, that copy would
  // keep it from ever seeing the end of its input.
  for (int fd = 3; fd < 256; ++fd) close(fd);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when the program cannot be run. _exit skips the exit hooks and buffered output
  // copied from the test process.
  _exit(127);
}

// Asks the bus itself whether the Secret Service name has an owner, which does not need the
// service to answer. A failure counts as not owned, so the start-up loop just asks again.
bool secretsOwned() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return false;
  }
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &err);
  bool owned = false;
  if (r) {
    gboolean b = FALSE;
    g_variant_get(r, "(b)", &b);
    owned = b;
    g_variant_unref(r);
  }
  if (err) g_error_free(err);
  g_object_unref(bus);
  return owned;
}

// The order matters: the children inherit the environment, so the folders are set before the first
// fork and the bus address before the keyring starts. An early return leaves what was already made
// in `s`, where stopAll() finds it.
bool start(Session& s) {
  char tmpl[] = "/tmp/lk-secrets.XXXXXX";
  if (!mkdtemp(tmpl)) {
    s.error = "cannot make a temporary home";
    return false;
  }
  s.home = tmpl;
  for (const char* d : {"data", "config", "run", "cache"}) fs::create_directories(s.home / d);
  // The runtime folder is meant to be open to its owner only.
  fs::permissions(s.home / "run", fs::perms::owner_all, fs::perm_options::replace);
  setenv("HOME", s.home.c_str(), 1);
  setenv("XDG_DATA_HOME", (s.home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (s.home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (s.home / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (s.home / "run").c_str(), 1);
  // A bus without service activation: only what the test starts is on it.
  const fs::path conf = s.home / "bus.conf";
  std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                         "Configuration 1.0//EN\" "
                         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:dir="
                      << s.home.string()
                      << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                         "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  int addr[2];
  if (pipe(addr) != 0) {
    s.error = "pipe failed";
    return false;
  }
  // The daemon prints its address on descriptor 1, which spawn() has tied to the pipe. With
  // --nofork the id returned here stays that of the daemon.
  s.bus = spawn({"dbus-daemon", "--config-file=" + conf.string(), "--nofork",
                 "--print-address=1"},
                -1, addr[1]);
  // Closed before reading: otherwise a daemon that dies without printing would leave the read
  // waiting for ever, instead of ending it with an empty address.
  close(addr[1]);
  std::string address;
  char c;
  while (read(addr[0], &c, 1) == 1 && c != '\n') address.push_back(c);
  close(addr[0]);
  if (s.bus < 0 || address.empty()) {
    s.error = "dbus-daemon did not start (is the dbus package installed?)";
    return false;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  int in[2];
  if (pipe(in) != 0) {
    s.error = "pipe failed";
    return false;
  }
  // --unlock takes the password from stdin, and --foreground keeps the daemon a direct child that
  // waitpid can watch.
  s.keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                    in[0], -1);
  close(in[0]);
  const char pw[] = "launcher-test-keyring";
  (void)!write(in[1], pw, sizeof pw - 1);
  // The end of input tells the daemon that the password is complete. The write above leaves out
  // the terminating null, which would otherwise count as part of it.
  close(in[1]);
  // Waits about five seconds (500 rounds of 10 ms) plus the time the calls take. A daemon that
  // exits ends the wait early, and its id is cleared because waitpid has just reaped it.
  for (int i = 0; i < 500; ++i) {
    if (secretsOwned()) return true;
    if (waitpid(s.keyring, nullptr, WNOHANG) == s.keyring) {
      s.keyring = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  s.error = "gnome-keyring-daemon did not come up on the private bus (is gnome-keyring installed?)";
  return false;
}

// Zeroing the structure leaves the second attribute without a name, which is how libsecret finds
// the end of the list. isEntry() compares against the same name.
const SecretSchema* schema() {
  static const SecretSchema sch = [] {
    SecretSchema x{};
    x.name = "app.launcher.Credential";
    x.flags = SECRET_SCHEMA_NONE;
    x.attributes[0].name = "key";
    x.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return x;
  }();
  return &sch;
}

}  // namespace

bool SecretSession::ensure() {
  auto& s = session();
  if (!s.tried) {
    s.tried = true;
    s.ok = start(s);
    // Registered after a failed start too, since that may have left a folder or a running bus. The
    // Session was constructed before this call, so it is destroyed only after the hook has run.
    std::atexit(stopAll);
  }
  return s.ok;
}

const std::string& SecretSession::error() { return session().error; }

std::optional<std::string> SecretSession::lookup(const std::string& key) {
  GError* err = nullptr;
  // The null after the key and value ends the attribute list. A failed lookup and an absent
  // password both come back as nothing.
  gchar* v = secret_password_lookup_sync(schema(), nullptr, &err, "key", key.c_str(), nullptr);
  if (err) g_error_free(err);
  if (!v) return std::nullopt;
  std::string out = v;
  secret_password_free(v);
  return out;
}

namespace {

constexpr const char* kSecrets = "org.freedesktop.secrets";

// One call on the private bus; nothing (the error dropped) when it fails.
GVariant* call(GDBusConnection* bus, const char* path, const char* iface, const char* method,
               GVariant* args, const char* replyType) {
  GError* err = nullptr;
  // The call takes over the floating `args`, so callers pass a fresh variant and do not free it;
  // the reply is theirs to release.
  GVariant* r = g_dbus_connection_call_sync(bus, kSecrets, path, iface, method, args,
                                            G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                            5000, nullptr, &err);
  if (err) g_error_free(err);
  return r;
}

// A property of a Secret Service object, unwrapped from its variant; nothing on failure.
GVariant* property(GDBusConnection* bus, const char* path, const char* iface, const char* name) {
  GVariant* r = call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", iface, name), "(v)");
  if (!r) return nullptr;
  GVariant* value = nullptr;
  // "v" hands out a reference of its own, so the value outlives the reply and the caller has to
  // release it.
  g_variant_get(r, "(v)", &value);
  g_variant_unref(r);
  return value;
}

// Whether the item at `path` is the launcher's entry under `key`.
bool isEntry(GDBusConnection* bus, const char* path, const std::string& key) {
  GVariant* attrs = property(bus, path, "org.freedesktop.Secret.Item", "Attributes");
  if (!attrs) return false;
  const char* k = nullptr;
  const char* schemaName = nullptr;
  // "&s" borrows the text from `attrs`, so the comparison has to come before the release. A
  // missing attribute leaves its pointer null and the item does not match.
  g_variant_lookup(attrs, "key", "&s", &k);
  g_variant_lookup(attrs, "xdg:schema", "&s", &schemaName);
  const bool match = k && key == k && schemaName && std::string(schemaName) == schema()->name;
  g_variant_unref(attrs);
  return match;
}

// The secret of the item at `path`, read in a plain session of this connection.
std::optional<std::string> secretOf(GDBusConnection* bus, const char* path) {
  GVariant* opened = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                          "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")),
                          "(vo)");
  if (!opened) return std::nullopt;
  GVariant* output = nullptr;
  const char* sessionPath = nullptr;
  // The session path is borrowed from `opened`, which is therefore released only after the Close
  // call.
  g_variant_get(opened, "(v&o)", &output, &sessionPath);
  g_variant_unref(output);
  std::optional<std::string> value;
  if (GVariant* r = call(bus, path, "org.freedesktop.Secret.Item", "GetSecret",
                         g_variant_new("(o)", sessionPath), "((oayays))")) {
    GVariant* secret = g_variant_get_child_value(r, 0);
    // The secret is a structure of session, parameters, value and content type, so child 2 holds
    // the password bytes. They carry no terminator; the length comes from `n`.
    GVariant* bytes = g_variant_get_child_value(secret, 2);
    gsize n = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &n, 1));
    value = std::string(data ? data : "", n);
    g_variant_unref(bytes);
    g_variant_unref(secret);
    g_variant_unref(r);
  }
  if (GVariant* r = call(bus, sessionPath, "org.freedesktop.Secret.Session", "Close",
                         nullptr, "()"))
    g_variant_unref(r);
  g_variant_unref(opened);
  return value;
}

}  // namespace

// Follows the alias to a collection path, lists its items and returns the secret of the first
// matching entry that can be read.
std::optional<std::string> SecretSession::lookupInCollection(const std::string& alias,
                                                             const std::string& key) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return std::nullopt;
  GError* err = nullptr;
  // A connection made by address is not the shared one g_bus_get_sync returns; the message bus
  // flag makes it register with the bus, as calls to named services need.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (err) g_error_free(err);
  if (!bus) return std::nullopt;
  std::optional<std::string> found;
  GVariant* r = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                     "ReadAlias", g_variant_new("(s)", alias.c_str()), "(o)");
  const char* collection = nullptr;
  if (r) g_variant_get(r, "(&o)", &collection);
  // The service answers "/" for an alias that names no collection.
  if (collection && std::string(collection) != "/") {
    if (GVariant* items = property(bus, collection, "org.freedesktop.Secret.Collection", "Items")) {
      GVariantIter it;
      g_variant_iter_init(&it, items);
      const char* item = nullptr;
      while (!found && g_variant_iter_next(&it, "&o", &item))
        if (isEntry(bus, item, key)) found = secretOf(bus, item);
      g_variant_unref(items);
    }
  }
  // `collection` points into this reply, so it is released only after its last use.
  if (r) g_variant_unref(r);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return found;
}

// A variable that was not set leaves saved_ empty, and the destructor then leaves it unset.
SecretSession::HiddenBus::HiddenBus() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = a;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

SecretSession::HiddenBus::~HiddenBus() {
  if (saved_) setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
}

}  // namespace lk::test

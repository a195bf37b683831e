#pragma once
// Writes to a peer that has gone must fail, not end the process.
//
// A write to a socket or pipe whose reader has gone raises SIGPIPE, and the default action
// of that signal ends the process (exit status 141 in a shell). libuv writes sockets with
// plain write(2), so a server that closes while the client writes (or a client that goes
// while a test server writes) would end the whole program. `ignoreBrokenPipe` sets the
// signal to be ignored for the whole process, unless a handler was installed on purpose;
// the write then fails with EPIPE and the connection is lost like any other. Every network
// loop calls it when it is made, and so do the mains of the programs that write to pipes;
// calling it again does nothing more.
namespace lk {

void ignoreBrokenPipe();

}  // namespace lk

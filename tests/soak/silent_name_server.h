// A name service that never answers, for one run: the run's process gets a
// network and a mount namespace of its own, where its only name server
// (127.0.0.1, port 53) takes queries and answers none, and host names are
// looked up in /etc/hosts and then there alone. A lookup of a name that is
// not in /etc/hosts then waits for the resolver's own timeouts, as against
// a name server that has gone silent.
#ifndef KIVRO_TESTS_SOAK_SILENT_NAME_SERVER_H
#define KIVRO_TESTS_SOAK_SILENT_NAME_SERVER_H

#include <string>

namespace soak {

// Whether this machine lets a process make such namespaces (root may; a
// user where user namespaces are allowed); why not when it does not.
// Tried once, in a child, with files in `folder`.
bool silent_name_service_possible(const std::string& folder, std::string& why_not);

// In a run's child, before it execs the program: true once the process is
// in such namespaces (the server's socket is kept open through the exec).
bool enter_silent_name_service(const std::string& folder);

}  // namespace soak

#endif

// The transfer library's one process-wide set-up, shared by every layer
// that makes requests with it (HTTP here, FTP in Platform/Ftp). Each layer
// calls it before its first handle; the set-up runs once, whichever thread
// comes first, and is never undone while the process lives.
#pragma once

namespace Platform::Http {

void ensureCurlInitialised();

} // namespace Platform::Http

# Protocol 1: the version's own sources; it has no natives beyond the shared.
set(kbridge_version_sources version_bindings.cpp version_events.cpp version_requests.cpp)
set(kbridge_version_natives "")

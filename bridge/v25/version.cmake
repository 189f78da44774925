# Protocol 2.5: the version's own sources and the natives that only it has.
set(kbridge_version_sources version_bindings.cpp version_events.cpp version_requests.cpp)
set(kbridge_version_natives n15)

#pragma once
// Makes the program's pictures (banner, icons) available; the resources
// live in a static library and must be registered before first use.
void InitResources();

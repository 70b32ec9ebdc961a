#pragma once

// Makes the resource tree available when the program or a test links it statically.
namespace resources {
void init();
}  // namespace resources

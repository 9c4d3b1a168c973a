#pragma once

#include <QString>

#include <cstdint>

// A byte count as people read it: "3,200,000".
QString ByteCount(std::int64_t count);

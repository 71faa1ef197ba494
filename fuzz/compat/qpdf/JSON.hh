// qpdf's JSON.hh keeps a vector of its own still incomplete class, which
// clang 14 refuses while libstdc++'s vector is constexpr. The fuzz targets
// never use qpdf's JSON; the other headers only name it in declarations.
#pragma once

class JSON;

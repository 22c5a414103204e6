// The element words of one run of subcarriers decoded into complex values,
// one tight loop per element encoding (built for the compiler to vectorise),
// from the same table of encodings as vela_csi_element_decode.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes `count` consecutive 32-bit element words (little-endian, any
// alignment) of the given format_type into `count` complex values of two
// floats each, real first, as a std::complex<float> array holds them, at
// `out` (any alignment: straight into an output buffer). The value is
// real * 2^exp + i * imag * 2^exp of vela_csi_element_decode's fields; a
// format without an encoding (0 is taken as 1) gives zeros.
void vela_csi_decode_words(uint8_t format_type, const uint8_t* words, std::size_t count,
                           uint8_t* out);

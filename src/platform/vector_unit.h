// Whether the fast paths may use the machine's vector unit.  They do unless
// the environment sets VELMOX_NO_VECTOR: the tests run once that way, so
// that the path every machine has is tested too.
#ifndef VELMOX_PLATFORM_VECTOR_UNIT_H_
#define VELMOX_PLATFORM_VECTOR_UNIT_H_

namespace velmox {

bool VectorUnitAllowed();

// Whether the machine has AVX2 (with BMI and POPCNT) and it may be used.
bool Avx2Usable();

}  // namespace velmox

#endif  // VELMOX_PLATFORM_VECTOR_UNIT_H_

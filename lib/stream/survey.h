// What the measures need to know of every point before they start: values
// that are not finite, the largest component, the rectangle of the lit
// points and the brightest point, taken while the field is read
// (read_field_looking), each piece of points on its own and the pieces
// combined in grid order, so that every figure is the same for every
// thread count and every way the field arrives.
#ifndef VELMORA_SURVEY_H
#define VELMORA_SURVEY_H

#include <cstddef>

#include "stream/field.h"

struct FieldSurvey {
    size_t nonfinite = 0;     // points with a component that is not finite
    double largest = 0;       // the largest component of the finite points
    double largest_any = 0;   // the largest |component|, infinities too, NaN passed over
    // The lit points (both components finite, not both 0): grid rows
    // i0 .. i1 and columns j0 .. j1 of the smallest rectangle that holds
    // them; i1 = 0 where there is none.
    int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    // The first point in grid order with the largest finite a^2 + b^2 (a,
    // b its components, unscaled), and that value; -1 and point 0 where no
    // point's is finite.
    double top = -1;
    size_t best = 0;
};

// Reads the field (read_field) and surveys every point.
FieldSurvey read_field_surveyed();

// The same, and also(begin, end) on each piece of points as it is read,
// after its survey, on the thread that surveyed it (as read_field_looking).
FieldSurvey read_field_surveyed(const FieldLook &also);

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
// A multiply followed by an add that a compiler may fuse into one
// differently rounded instruction when contraction is on: built once with the
// project's flags and once with contraction on, as the control that shows the
// instruction check can see a fused multiply-add at all.

float nightwellFusedProbe (const float* a, const float* b, const float* c, float* out, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        out[i] = a[i] * b[i] + c[i];
        sum = sum * a[i] + out[i];
    }
    return sum;
}

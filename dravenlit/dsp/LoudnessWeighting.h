#pragma once

#include <array>
#include <cstdint>

/** The loudness weighting the products use to keep a filtered signal's loudness: a grid of frequencies from
    20 Hz to 20 kHz and a weight for each, piecewise linear in hertz (nothing below 20 Hz or above 20 kHz,
    full weight from 90 Hz to 6.25 kHz). */
class LoudnessWeighting {
public:
    static constexpr std::int32_t kGridPoints = 512;

    /** Grid point i: 20 Hz × 1000^(i / 512). */
    static double gridHz(std::int32_t i);
    /** The grid's weights, normalised to a sum of 1. Made by the first call: make it before the audio
        thread reads them. */
    static const std::array<float, kGridPoints>& weights();
};

#pragma once

namespace pelm {

/** One second-order filter section in direct form I, all in double precision, with the cookbook designs the
    equaliser's bands use. Owned by a channel kernel and run on the audio thread; a design is computed there
   too (when its parameter changed), never allocating. A new section is a straight wire at 44100 Hz. */
class Biquad {
public:
    Biquad();
    virtual ~Biquad() = default;

    /** Straight wire, 44100 Hz, enabled, cleared state. */
    virtual void initialise();
    virtual void clear();
    /** Coefficients already divided by a0. */
    virtual void setCoefficients(double newB0, double newB1, double newB2, double newA1, double newA2);
    virtual double processSample(double x);
    /** Plays count samples in place through first and then second, each as Biquad::processSample plays it
        in both, with both states in registers for the run: the two recursions overlap, where one section
        alone would wait on its own, and no state goes through memory on every sample. */
    static void processRun(Biquad& first, Biquad& second, double* samples, int count);
    virtual void setSampleRate(double hz);
    /** Turning the section on from off clears its state. Processing does not consult the flag. */
    virtual void setEnabled(bool on);
    virtual bool isEnabled() const { return enabled; }

    // The designs: frequency in Hz (0 gives the straight wire), gain in dB, bandwidth in octaves.
    virtual void designPeakingBandwidth(double frequency, double gainDb, double bandwidth);
    virtual void designPeakingQ(double frequency, double gainDb, double q);
    virtual void designLowShelf(double frequency, double gainDb, double slope);
    virtual void designHighShelf(double frequency, double gainDb, double slope);
    virtual void designHighPass(double frequency, double bandwidth);
    virtual void designLowPass(double frequency, double bandwidth);

    double sampleRate() const { return rate; }
    struct Coefficients {
        double b0, b1, b2, a1, a2;
    };
    Coefficients coefficients() const { return {b0, b1, b2, a1, a2}; }

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double rate = 44100.0; // Hz
    bool enabled = true;
};

} // namespace pelm

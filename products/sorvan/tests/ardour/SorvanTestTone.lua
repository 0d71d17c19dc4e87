ardour {
	["type"] = "dsp",
	name = "Sorvan Test Tone",
	category = "Utility",
	license = "MIT",
	author = "Mirevo",
	description = [[A 1 kHz sine, peak -6 dBFS, on both channels in place of the input]]
}

-- The level that the maximiser's test drives into full scale and past it, known exactly.
local kFrequencyHz = 1000
local kPeak = 10 ^ (-6 / 20)

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local rate = 48000
local phase = 0

function dsp_init (sampleRate)
	rate = sampleRate
end

function dsp_run (ins, outs, n_samples)
	local step = 2 * math.pi * kFrequencyHz / rate
	for c = 1, 2 do
		local out = outs[c]:array ()
		local p = phase
		for i = 1, n_samples do
			out[i] = kPeak * math.sin (p)
			p = p + step
		end
	end
	phase = (phase + n_samples * step) % (2 * math.pi)
end

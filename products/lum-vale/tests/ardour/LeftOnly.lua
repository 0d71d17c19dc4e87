ardour {
	["type"] = "dsp",
	name = "Lum Vale Left Only",
	category = "Utility",
	license = "MIT",
	author = "Dravenlit",
	description = [[Passes the left channel and silences the right: a source on the left input alone]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_run (ins, outs, n_samples)
	if ins[1] ~= outs[1] then
		ARDOUR.DSP.copy_vector (outs[1], ins[1], n_samples)
	end
	ARDOUR.DSP.memset (outs[2], 0, n_samples)
end

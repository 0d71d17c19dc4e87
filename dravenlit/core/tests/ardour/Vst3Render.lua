-- Run by ardour-lua: Vst3Render.lua <folder> <name> <seconds> <plug-in> [<parameter name> <value>]...
-- Makes a session in <folder>/<name>-session on the Dummy backend at 48 kHz with one stereo track (the test
-- tone, then the VST 3 plug-in, given by its name or its class id as the host writes it, with the given
-- parameter values, in the host's range of each), saves the session and exports the first <seconds> to
-- <folder>/<name>.wav.
-- Lines go to standard error, which is unbuffered: the session tool may crash while closing.

local kSampleRate = 48000
-- Ardour's own "WAV @ session-rate" export preset: 16-bit PCM, no normalisation.
local kWavPreset = "75969a1c-3133-4694-864b-a1fa50e43348"
local kSettleMicroseconds = 500000

local function report (text)
	io.stderr:write (text .. "\n")
	io.stderr:flush ()
end

local folder, name, seconds, pluginName = arg[1], arg[2], tonumber (arg[3]), arg[4]
assert (folder and name and seconds and pluginName,
        "usage: Vst3Render.lua <folder> <name> <seconds> <plug-in> [<parameter name> <value>]...")

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "the Dummy backend is missing")
assert (create_session (folder .. "/" .. name .. "-session", name, kSampleRate), "no session")

local tracks = Session:new_audio_track (2, 2, nil, 1, "Tone", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert (tracks:size () == 1, "no track")
local track = tracks:front ()

local tone = ARDOUR.LuaAPI.new_luaproc (Session, "Dravenlit VST 3 Test Tone")
assert (not tone:isnil (), "the test tone script was not found")
assert (track:add_processor_by_index (tone, 0, nil, true), "the test tone was not inserted")

local insert = ARDOUR.LuaAPI.new_plugin (Session, pluginName, ARDOUR.PluginType.VST3, "")
assert (not insert:isnil (), "'" .. pluginName .. "' is not among Ardour's VST 3 plug-ins")
assert (track:add_processor_by_index (insert, 1, nil, true), "the plug-in was not inserted")
local plugin = insert:to_insert ():plugin (0)
report ("plugin " .. plugin:name () .. ", " .. plugin:parameter_count () .. " parameters")

-- The host's numbering of the parameters differs from the plug-in's ids, so they are found by their names.
local function parameterNamed (label)
	for i = 0, plugin:parameter_count () - 1 do
		local ok = false
		local port = plugin:nth_parameter (i, ok)
		if plugin:parameter_is_input (port) and plugin:parameter_label (port) == label then
			return i, port
		end
	end
	return nil
end

for i = 5, #arg, 2 do
	local label, value = arg[i], tonumber (arg[i + 1])
	local index, port = parameterNamed (label)
	assert (index, "the plug-in has no input parameter '" .. label .. "'")
	local _, described = plugin:get_parameter_descriptor (port, ARDOUR.ParameterDescriptor ())
	local range = described[2]
	report ("parameter '" .. label .. "' (" .. index .. "): " .. range.lower .. " .. " .. range.upper
	        .. ", now " .. ARDOUR.LuaAPI.get_processor_param (insert, index))
	assert (ARDOUR.LuaAPI.set_processor_param (insert, index, value), "'" .. label .. "' refused " .. value)
	local stored = ARDOUR.LuaAPI.get_processor_param (insert, index)
	report ("parameter '" .. label .. "' = " .. stored)
	assert (math.abs (stored - value) < 1e-4, "'" .. label .. "' did not take " .. value)
end

-- The processor takes the controller's values at its next blocks: the engine runs a while before the session is
-- saved, so that both halves' states agree. Saved before the export, after which the session tool may crash.
ARDOUR.LuaAPI.usleep (kSettleMicroseconds)
assert (Session:save_state ("", false, false, false, false, false) == 0, "the session was not saved")
report ("saved " .. Session:path ())

local export = Session:simple_export ()
assert (export:set_preset (kWavPreset), "the WAV export preset is missing")
export:set_folder (folder)
export:set_name (name)
export:set_range (0, math.floor (seconds * kSampleRate))
assert (export:check_outputs (), "the export has no outputs")
assert (export:run_export (), "the export failed")
report ("exported " .. folder .. "/" .. name .. ".wav")
close_session ()

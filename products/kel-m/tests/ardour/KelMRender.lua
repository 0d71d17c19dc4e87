-- Run by ardour-lua: KelMRender.lua <folder> <name> <seconds> [<parameter> <host value>]...
-- Makes a session in <folder>/<name>-session on the Dummy backend at 48 kHz with one stereo track (the test
-- tone, then Kel-M with the given host values, 0..1) and exports the first <seconds> to <folder>/<name>.wav.
-- Lines go to standard error, which is unbuffered: the session tool may crash while closing.

local kSampleRate = 48000
local kKelMUniqueId = "1145779056"
local kKelMParameterCount = 358
-- Ardour's own "WAV @ session-rate" export preset: 16-bit PCM, no normalisation.
local kWavPreset = "75969a1c-3133-4694-864b-a1fa50e43348"

local function report (text)
	io.stderr:write (text .. "\n")
	io.stderr:flush ()
end

local folder, name, seconds = arg[1], arg[2], tonumber (arg[3])
assert (folder and name and seconds,
        "usage: KelMRender.lua <folder> <name> <seconds> [<parameter> <value>]...")

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "the Dummy backend is missing")
assert (create_session (folder .. "/" .. name .. "-session", name, kSampleRate), "no session")

local tracks = Session:new_audio_track (2, 2, nil, 1, "Tone", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert (tracks:size () == 1, "no track")
local track = tracks:front ()

local tone = ARDOUR.LuaAPI.new_luaproc (Session, "Kel-M Test Tone")
assert (not tone:isnil (), "the test tone script was not found")
assert (track:add_processor_by_index (tone, 0, nil, true), "the test tone was not inserted")

local eq = ARDOUR.LuaAPI.new_plugin (Session, kKelMUniqueId, ARDOUR.PluginType.LXVST, "")
assert (not eq:isnil (), "Kel-M (VST 2 id " .. kKelMUniqueId .. ") is not among Ardour's plug-ins")
assert (track:add_processor_by_index (eq, 1, nil, true), "Kel-M was not inserted")
local plugin = eq:to_insert ():plugin (0)
report ("plugin " .. plugin:name () .. ", " .. plugin:parameter_count () .. " parameters")
assert (plugin:parameter_count () == kKelMParameterCount, "Kel-M shows the wrong parameter count")

for i = 4, #arg, 2 do
	local parameter, value = tonumber (arg[i]), tonumber (arg[i + 1])
	assert (ARDOUR.LuaAPI.set_processor_param (eq, parameter, value), "parameter " .. parameter .. " refused")
	local stored = ARDOUR.LuaAPI.get_processor_param (eq, parameter)
	report ("parameter " .. parameter .. " = " .. stored)
	assert (math.abs (stored - value) < 1e-4, "parameter " .. parameter .. " did not take " .. value)
end

local export = Session:simple_export ()
assert (export:set_preset (kWavPreset), "the WAV export preset is missing")
export:set_folder (folder)
export:set_name (name)
export:set_range (0, math.floor (seconds * kSampleRate))
assert (export:check_outputs (), "the export has no outputs")
assert (export:run_export (), "the export failed")
report ("exported " .. folder .. "/" .. name .. ".wav")
close_session ()

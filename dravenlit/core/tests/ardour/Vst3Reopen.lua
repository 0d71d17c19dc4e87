-- Run by ardour-lua: Vst3Reopen.lua <folder> <name> <seconds> <export name> [<parameter name> <value>]...
-- Opens the session that Vst3Render.lua saved in <folder>/<name>-session, checks that the plug-in on its track
-- shows the given parameter values again, and exports the first <seconds> to <folder>/<export name>.wav.
-- Lines go to standard error, which is unbuffered: the session tool may crash while closing.

local kSampleRate = 48000
-- Ardour's own "WAV @ session-rate" export preset: 16-bit PCM, no normalisation.
local kWavPreset = "75969a1c-3133-4694-864b-a1fa50e43348"

local function report (text)
	io.stderr:write (text .. "\n")
	io.stderr:flush ()
end

local folder, name, seconds, exportName = arg[1], arg[2], tonumber (arg[3]), arg[4]
assert (folder and name and seconds and exportName,
        "usage: Vst3Reopen.lua <folder> <name> <seconds> <export name> [<parameter name> <value>]...")

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "the Dummy backend is missing")
assert (load_session (folder .. "/" .. name .. "-session", name), "the saved session did not open")

local track = Session:route_by_name ("Tone")
assert (not track:isnil (), "the session has no track 'Tone'")
-- The session's processors in order: the test tone, then the plug-in.
local insert = track:nth_plugin (1)
assert (not insert:isnil (), "the plug-in is missing from the track")
local plugin = insert:to_insert ():plugin (0)
report ("plugin " .. plugin:name () .. ", " .. plugin:parameter_count () .. " parameters")

local function parameterNamed (label)
	for i = 0, plugin:parameter_count () - 1 do
		local ok = false
		local port = plugin:nth_parameter (i, ok)
		if plugin:parameter_is_input (port) and plugin:parameter_label (port) == label then return i end
	end
	return nil
end

for i = 5, #arg, 2 do
	local label, value = arg[i], tonumber (arg[i + 1])
	local index = parameterNamed (label)
	assert (index, "the plug-in has no input parameter '" .. label .. "'")
	local stored = ARDOUR.LuaAPI.get_processor_param (insert, index)
	report ("parameter '" .. label .. "' = " .. stored)
	assert (math.abs (stored - value) < 1e-4, "'" .. label .. "' came back as " .. stored .. ", not " .. value)
end

local export = Session:simple_export ()
assert (export:set_preset (kWavPreset), "the WAV export preset is missing")
export:set_folder (folder)
export:set_name (exportName)
export:set_range (0, math.floor (seconds * kSampleRate))
assert (export:check_outputs (), "the export has no outputs")
assert (export:run_export (), "the export failed")
report ("exported " .. folder .. "/" .. exportName .. ".wav")
close_session ()

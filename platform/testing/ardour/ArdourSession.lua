-- The session scripts' shared steps, loaded by each with dofile from the path it is given first:
-- local session = dofile (table.remove (arg, 1))
-- Headless sessions on the Dummy backend at 48 kHz. Lines go to standard error, which is unbuffered: the session
-- tool may crash while closing.

local M = {}

M.kSampleRate = 48000
-- Ardour's own "WAV @ session-rate" export preset: 16-bit PCM, no normalisation.
local kWavPreset = "75969a1c-3133-4694-864b-a1fa50e43348"

function M.report (text)
	io.stderr:write (text .. "\n")
	io.stderr:flush ()
end

function M.create (path, name)
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "the Dummy backend is missing")
	assert (create_session (path, name, M.kSampleRate), "no session")
end

function M.open (path, name)
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "the Dummy backend is missing")
	assert (load_session (path, name), "the saved session did not open")
end

-- One stereo track of the given name.
function M.newTrack (name)
	local tracks = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
	                                       ARDOUR.TrackMode.Normal, true)
	assert (tracks:size () == 1, "no track")
	return tracks:front ()
end

-- The test's own source (TestTone.lua) first on the track, so that the level reaching the plug-in is known.
function M.addTestTone (track)
	local tone = ARDOUR.LuaAPI.new_luaproc (Session, "Dravenlit Test Tone")
	assert (not tone:isnil (), "the test tone script was not found")
	assert (track:add_processor_by_index (tone, 0, nil, true), "the test tone was not inserted")
end

-- A plug-in by its name or id as the host writes it, inserted at the given place: the insert and its plug-in.
function M.addPlugin (track, id, pluginType, index)
	local insert = ARDOUR.LuaAPI.new_plugin (Session, id, pluginType, "")
	assert (not insert:isnil (), "'" .. id .. "' is not among Ardour's plug-ins of its type")
	assert (track:add_processor_by_index (insert, index, nil, true), "the plug-in was not inserted")
	local plugin = insert:to_insert ():plugin (0)
	M.report ("plugin " .. plugin:name () .. ", " .. plugin:parameter_count () .. " parameters")
	return insert, plugin
end

-- The host's numbering of the parameters differs from the plug-in's ids, so they are found by their names:
-- the host's index and port of the input parameter of that label, nil when there is none.
function M.parameterNamed (plugin, label)
	for i = 0, plugin:parameter_count () - 1 do
		local ok = false
		local port = plugin:nth_parameter (i, ok)
		if plugin:parameter_is_input (port) and plugin:parameter_label (port) == label then return i, port end
	end
	return nil
end

-- Sets a parameter by the name the host shows, in the host's range, and checks that the host kept it.
function M.setNamed (insert, plugin, label, value)
	local index = M.parameterNamed (plugin, label)
	assert (index, "the plug-in has no input parameter '" .. label .. "'")
	assert (ARDOUR.LuaAPI.set_processor_param (insert, index, value), "'" .. label .. "' refused " .. value)
	local stored = ARDOUR.LuaAPI.get_processor_param (insert, index)
	M.report ("parameter '" .. label .. "' (" .. index .. ") = " .. stored)
	assert (math.abs (stored - value) < 1e-4, "'" .. label .. "' did not take " .. value)
end

-- A burst of the test tone, seconds long, placed at the given second: the track bounces its own test tone into
-- a region, then plays that region without the tone.
function M.addBurst (track, seconds, at)
	M.addTestTone (track)
	local tone = track:nth_plugin (0)
	local itt = ARDOUR.InterThreadInfo ()
	local bounced = track:bounce_range (0, math.floor (seconds * M.kSampleRate), itt, tone, true, "burst", false)
	assert (not bounced:isnil (), "the tone was not bounced")
	assert (track:remove_processor (tone, nil, true) == 0, "the test tone was not removed")
	track:playlist ():add_region (ARDOUR.RegionFactory.clone_region (bounced, true, false),
	                              Temporal.timepos_t (math.floor (at * M.kSampleRate)), 1, false)
	M.report ("region of " .. bounced:length ():samples () .. " samples")
end

-- Exports the first seconds of the session to <folder>/<name>.wav.
function M.export (folder, name, seconds)
	local export = Session:simple_export ()
	assert (export:set_preset (kWavPreset), "the WAV export preset is missing")
	export:set_folder (folder)
	export:set_name (name)
	export:set_range (0, math.floor (seconds * M.kSampleRate))
	assert (export:check_outputs (), "the export has no outputs")
	assert (export:run_export (), "the export failed")
	M.report ("exported " .. folder .. "/" .. name .. ".wav")
end

return M

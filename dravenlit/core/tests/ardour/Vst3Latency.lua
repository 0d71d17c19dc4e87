-- Run by ardour-lua: Vst3Latency.lua <folder> <plug-in> <expected latency> [<parameter name> <value>]...
-- Makes a session in <folder>/latency-session on the Dummy backend with one stereo track holding the VST 3
-- plug-in (by its name or class id), sets the given parameter values (in the host's range of each) and reports
-- the latency the host has for the plug-in, "latency <samples>", until it is the expected one or a time passed.
-- Lines go to standard error, which is unbuffered: the session tool may crash while closing.

local kSampleRate = 48000
local kPolls = 40
local kPollMicroseconds = 50000

local function report (text)
	io.stderr:write (text .. "\n")
	io.stderr:flush ()
end

local folder, pluginName, expected = arg[1], arg[2], tonumber (arg[3])
assert (folder and pluginName and expected,
        "usage: Vst3Latency.lua <folder> <plug-in> <expected latency> [<parameter name> <value>]...")

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "the Dummy backend is missing")
assert (create_session (folder .. "/latency-session", "latency", kSampleRate), "no session")

local tracks = Session:new_audio_track (2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert (tracks:size () == 1, "no track")
local insert = ARDOUR.LuaAPI.new_plugin (Session, pluginName, ARDOUR.PluginType.VST3, "")
assert (not insert:isnil (), "'" .. pluginName .. "' is not among Ardour's VST 3 plug-ins")
assert (tracks:front ():add_processor_by_index (insert, 0, nil, true), "the plug-in was not inserted")
local plugin = insert:to_insert ():plugin (0)
report ("latency " .. insert:signal_latency ())

local function parameterNamed (label)
	for i = 0, plugin:parameter_count () - 1 do
		local ok = false
		local port = plugin:nth_parameter (i, ok)
		if plugin:parameter_is_input (port) and plugin:parameter_label (port) == label then return i end
	end
	return nil
end

local watched = 0
for i = 4, #arg, 2 do
	local label, value = arg[i], tonumber (arg[i + 1])
	watched = parameterNamed (label)
	assert (watched, "the plug-in has no input parameter '" .. label .. "'")
	assert (ARDOUR.LuaAPI.set_processor_param (insert, watched, value), "'" .. label .. "' refused " .. value)
end

-- The plug-in hands its changes to the host at the host's next call on the interface thread, as a host's
-- interface would make one at every redraw: reading a parameter back is that call here.
for _ = 1, kPolls do
	if insert:signal_latency () == expected then break end
	ARDOUR.LuaAPI.usleep (kPollMicroseconds)
	ARDOUR.LuaAPI.get_processor_param (insert, watched)
	report ("latency " .. insert:signal_latency ())
end
close_session ()

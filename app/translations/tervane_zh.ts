<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>adjustable_view</name>
    <message>
        <source>x position loop Kp</source>
        <translation>x 位置环 Kp</translation>
    </message>
    <message>
        <source>x speed loop Kp</source>
        <translation>x 速度环 Kp</translation>
    </message>
    <message>
        <source>x speed loop Ki</source>
        <translation>x 速度环 Ki</translation>
    </message>
    <message>
        <source>x speed loop Kd</source>
        <translation>x 速度环 Kd</translation>
    </message>
    <message>
        <source>x electric loop Kp</source>
        <translation>x 电流环 Kp</translation>
    </message>
    <message>
        <source>x electric loop Ki</source>
        <translation>x 电流环 Ki</translation>
    </message>
    <message>
        <source>y position loop Kp</source>
        <translation>y 位置环 Kp</translation>
    </message>
    <message>
        <source>y speed loop Kp</source>
        <translation>y 速度环 Kp</translation>
    </message>
    <message>
        <source>y speed loop Ki</source>
        <translation>y 速度环 Ki</translation>
    </message>
    <message>
        <source>y speed loop Kd</source>
        <translation>y 速度环 Kd</translation>
    </message>
    <message>
        <source>y electric loop Kp</source>
        <translation>y 电流环 Kp</translation>
    </message>
    <message>
        <source>y electric loop Ki</source>
        <translation>y 电流环 Ki</translation>
    </message>
    <message>
        <source>z position loop Kp</source>
        <translation>z 位置环 Kp</translation>
    </message>
    <message>
        <source>z speed loop Kp</source>
        <translation>z 速度环 Kp</translation>
    </message>
    <message>
        <source>z speed loop Ki</source>
        <translation>z 速度环 Ki</translation>
    </message>
    <message>
        <source>z speed loop Kd</source>
        <translation>z 速度环 Kd</translation>
    </message>
    <message>
        <source>z electric loop Kp</source>
        <translation>z 电流环 Kp</translation>
    </message>
    <message>
        <source>z electric loop Ki</source>
        <translation>z 电流环 Ki</translation>
    </message>
    <message>
        <source>commit</source>
        <translation>提交</translation>
    </message>
    <message>
        <source>x upper limit [10,40]</source>
        <translation>x 上限位 [10,40]</translation>
    </message>
    <message>
        <source>x lower limit [-10,-40]</source>
        <translation>x 下限位 [-10,-40]</translation>
    </message>
    <message>
        <source>z upper limit [10,150]</source>
        <translation>z 上限位 [10,150]</translation>
    </message>
    <message>
        <source>z lower limit [-10,-150]</source>
        <translation>z 下限位 [-10,-150]</translation>
    </message>
    <message>
        <source>gimbal tuning</source>
        <translation>云台调参</translation>
    </message>
    <message>
        <source>enlarge to edit</source>
        <translation>放大后编辑</translation>
    </message>
    <message>
        <source>x limits</source>
        <translation>x 限位</translation>
    </message>
    <message>
        <source>z limits</source>
        <translation>z 限位</translation>
    </message>
</context>
<context>
    <name>attr_B4700</name>
    <message>
        <source>shoot mode:</source>
        <translation>拍摄模式：</translation>
    </message>
    <message>
        <source>shutter speed:</source>
        <translation>快门速度：</translation>
    </message>
    <message>
        <source>aperture:</source>
        <translation>光圈：</translation>
    </message>
    <message>
        <source>iso:</source>
        <translation>感光度：</translation>
    </message>
    <message>
        <source>exposure compensation:</source>
        <translation>曝光补偿：</translation>
    </message>
    <message>
        <source>intelligent auto</source>
        <translation>智能自动</translation>
    </message>
    <message>
        <source>superior auto</source>
        <translation>增强自动</translation>
    </message>
    <message>
        <source>program auto</source>
        <translation>程序自动</translation>
    </message>
    <message>
        <source>aperture priority</source>
        <translation>光圈优先</translation>
    </message>
    <message>
        <source>shutter priority</source>
        <translation>快门优先</translation>
    </message>
    <message>
        <source>manual</source>
        <translation>手动</translation>
    </message>
</context>
<context>
    <name>attr_window</name>
    <message>
        <source>laser</source>
        <translation>激光</translation>
    </message>
    <message>
        <source>manual color</source>
        <translation>手动彩色</translation>
    </message>
    <message>
        <source>manual black</source>
        <translation>手动黑白</translation>
    </message>
    <message>
        <source>auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>demist:</source>
        <translation>去雾：</translation>
    </message>
    <message>
        <source>dayNight mode:</source>
        <translation>日夜模式：</translation>
    </message>
    <message>
        <source>exposure mode:</source>
        <translation>曝光模式：</translation>
    </message>
    <message>
        <source>white balance mode:</source>
        <translation>白平衡模式：</translation>
    </message>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>open</source>
        <translation>开启</translation>
    </message>
    <message>
        <source>color</source>
        <translation>彩色</translation>
    </message>
    <message>
        <source>black and white</source>
        <translation>黑白</translation>
    </message>
    <message>
        <source>manual</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>aperture-priority</source>
        <translation>光圈优先</translation>
    </message>
    <message>
        <source>Gain priority</source>
        <translation>增益优先</translation>
    </message>
    <message>
        <source>shutter priority</source>
        <translation>快门优先</translation>
    </message>
    <message>
        <source>indoor</source>
        <translation>室内</translation>
    </message>
    <message>
        <source>outdoor</source>
        <translation>室外</translation>
    </message>
    <message>
        <source>tail after</source>
        <translation>自动跟踪</translation>
    </message>
    <message>
        <source>sodium lamp</source>
        <translation>钠灯</translation>
    </message>
    <message>
        <source>natural light</source>
        <translation>自然光</translation>
    </message>
    <message>
        <source>street lamp</source>
        <translation>路灯</translation>
    </message>
</context>
<context>
    <name>could_connect_widget</name>
    <message>
        <source>Input the 4g sky terminal device id number!</source>
        <translation>请输入4G天空端的设备ID号！</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>id:</source>
        <translation>ID:</translation>
    </message>
</context>
<context>
    <name>download_view</name>
    <message>
        <source>download interface</source>
        <translation>下载界面</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>save path:</source>
        <translation>保存路径：</translation>
    </message>
    <message>
        <source>start time:</source>
        <translation>开始时间：</translation>
    </message>
    <message>
        <source>end time:</source>
        <translation>结束时间：</translation>
    </message>
    <message>
        <source>download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation>保存图片</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) downloaded</source>
        <translation>
            <numerusform>已下载 %n 个文件</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 of %2 downloaded; failed: %3</source>
        <translation>已下载 %1/%2 个；失败：%3</translation>
    </message>
    <message>
        <source>downloading %1 of %2: %3 (%4 KB)</source>
        <translation>正在下载第 %1/%2 个：%3（%4 KB）</translation>
    </message>
</context>
<context>
    <name>gimbal_menu</name>
    <message>
        <source>single shot</source>
        <translation>单拍</translation>
    </message>
    <message>
        <source>continue shot</source>
        <translation>连拍</translation>
    </message>
    <message>
        <source>delay shot</source>
        <translation>延时拍</translation>
    </message>
    <message>
        <source>timer shot</source>
        <translation>定时拍</translation>
    </message>
    <message>
        <source>capture mode</source>
        <translation>拍照模式</translation>
    </message>
    <message>
        <source>calibrate button</source>
        <translation>校准按钮</translation>
    </message>
    <message>
        <source>calibrate</source>
        <translation>校准</translation>
    </message>
    <message>
        <source>aim point</source>
        <translation>瞄准点</translation>
    </message>
    <message>
        <source>backup</source>
        <translation>备份</translation>
    </message>
    <message>
        <source>download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>off</source>
        <translation>关</translation>
    </message>
    <message>
        <source>on</source>
        <translation>开</translation>
    </message>
    <message>
        <source>identify</source>
        <translation>识别</translation>
    </message>
    <message>
        <source>settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>picture</source>
        <translation>画面</translation>
    </message>
    <message>
        <source>filter, enhancement, turn</source>
        <translation>滤波、增强、旋转</translation>
    </message>
    <message>
        <source>frame rate</source>
        <translation>帧率</translation>
    </message>
</context>
<context>
    <name>picture_menu</name>
    <message>
        <source>Picture</source>
        <translation>画面</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>滤波</translation>
    </message>
    <message>
        <source>Enhancement</source>
        <translation>增强</translation>
    </message>
    <message>
        <source>No filter</source>
        <translation>不滤波</translation>
    </message>
    <message>
        <source>Box filter</source>
        <translation>方框滤波</translation>
    </message>
    <message>
        <source>Gaussian blur</source>
        <translation>高斯滤波</translation>
    </message>
    <message>
        <source>Median blur</source>
        <translation>中值滤波</translation>
    </message>
    <message>
        <source>Average blur</source>
        <translation>均值滤波</translation>
    </message>
    <message>
        <source>No enhancement</source>
        <translation>不增强</translation>
    </message>
    <message>
        <source>Histogram equalisation</source>
        <translation>直方图均衡</translation>
    </message>
    <message>
        <source>Laplacian sharpening</source>
        <translation>拉普拉斯锐化</translation>
    </message>
    <message>
        <source>Logarithmic</source>
        <translation>对数增强</translation>
    </message>
    <message>
        <source>Turn by 180 degrees</source>
        <translation>画面旋转180度</translation>
    </message>
</context>
<context>
    <name>realtime_view</name>
    <message>
        <source>Power the camera off? It has to be switched on again at the gimbal.</source>
        <translation>关闭相机电源？之后须在云台上重新开机。</translation>
    </message>
    <message>
        <source>The camera is powering off.</source>
        <translation>相机正在关机。</translation>
    </message>
    <message>
        <source>The camera did not confirm the power off.</source>
        <translation>相机未确认关机。</translation>
    </message>
    <message>
        <source>video lost — reconnecting</source>
        <translation>视频丢失——正在重连</translation>
    </message>
    <message>
        <source>superposition</source>
        <translation>叠加</translation>
    </message>
    <message>
        <source>Taking pictures</source>
        <translation>拍照</translation>
    </message>
    <message>
        <source>Record the video</source>
        <translation>录像</translation>
    </message>
    <message>
        <source>Go down</source>
        <translation>一键向下</translation>
    </message>
    <message>
        <source>Back to the middle</source>
        <translation>一键回中</translation>
    </message>
    <message>
        <source>Follow the nose</source>
        <translation>跟随机头</translation>
    </message>
    <message>
        <source>Focus add</source>
        <translation>聚焦+</translation>
    </message>
    <message>
        <source>Automatic focusing</source>
        <translation>自动对焦</translation>
    </message>
    <message>
        <source>Focus subtract</source>
        <translation>聚焦-</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>缩小</translation>
    </message>
    <message>
        <source>Tracking mode</source>
        <translation>跟踪模式</translation>
    </message>
    <message>
        <source>camera attribute</source>
        <translation>相机属性</translation>
    </message>
    <message>
        <source>power off</source>
        <translation>关机</translation>
    </message>
    <message>
        <source>full screen</source>
        <translation>全屏</translation>
    </message>
</context>
<context>
    <name>settings_B4700</name>
    <message>
        <source>sd format</source>
        <translation>格式化SD卡</translation>
    </message>
    <message>
        <source>Format the camera's card? Every photo and recording on it is lost.</source>
        <translation>格式化相机的存储卡？卡上所有照片和录像都将丢失。</translation>
    </message>
    <message>
        <source>The camera formatted its card.</source>
        <translation>相机已格式化存储卡。</translation>
    </message>
    <message>
        <source>The camera did not confirm the format.</source>
        <translation>相机未确认格式化。</translation>
    </message>
    <message>
        <source>image size:</source>
        <translation>图像尺寸：</translation>
    </message>
    <message>
        <source>image quality:</source>
        <translation>图像质量：</translation>
    </message>
    <message>
        <source>sd status:</source>
        <translation>SD卡状态：</translation>
    </message>
    <message>
        <source>sd format:</source>
        <translation>SD卡格式化：</translation>
    </message>
    <message>
        <source>L</source>
        <translation>大</translation>
    </message>
    <message>
        <source>M</source>
        <translation>中</translation>
    </message>
    <message>
        <source>S</source>
        <translation>小</translation>
    </message>
    <message>
        <source>STD</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>FINE</source>
        <translation>精细</translation>
    </message>
</context>
<context>
    <name>tab_b4700</name>
    <message>
        <source>camera attributes</source>
        <translation>相机属性</translation>
    </message>
    <message>
        <source>camera settings</source>
        <translation>相机设置</translation>
    </message>
</context>
<context>
    <name>tab_pellam</name>
    <message>
        <source>camera attributes</source>
        <translation>相机属性</translation>
    </message>
</context>
<context>
    <name>tavrin_widget</name>
    <message>
        <source>auto connect...</source>
        <translation>自动连接...</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>tervane</name>
    <message>
        <source>disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>log files: %1</source>
        <translation>日志文件：%1</translation>
    </message>
    <message>
        <source>version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>joystick</source>
        <translation>手柄</translation>
    </message>
    <message>
        <source>tavrin</source>
        <translation>tavrin直连</translation>
    </message>
    <message>
        <source>4G cloud</source>
        <translation>4G云端</translation>
    </message>
    <message>
        <source>IP Config</source>
        <translation>IP配置</translation>
    </message>
    <message>
        <source>Upload Config</source>
        <translation>上传配置</translation>
    </message>
    <message>
        <source>operator&apos;s guide</source>
        <translation>操作手册</translation>
    </message>
</context>
<context>
    <name>tervaneClass</name>
    <message>
        <source>RUV</source>
        <translation>RUV</translation>
    </message>
    <message>
        <source>language(&amp;L)</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>english</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>中文</translation>
    </message>
</context>
<context>
    <name>uploadProgressWidget</name>
    <message>
        <source>download:</source>
        <translation>下载:</translation>
    </message>
    <message>
        <source>upload:</source>
        <translation>上传:</translation>
    </message>
</context>
<context>
    <name>auto_connections</name>
    <message>
        <source>stop connect</source>
        <translation>停止连接</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>connect 4g...
</source>
        <translation>连接4G...
</translation>
    </message>
    <message>
        <source>ping destination address...
</source>
        <translation>正在ping目标地址...
</translation>
    </message>
    <message>
        <source>connect to rtsp server...
</source>
        <translation>连接RTSP服务器...
</translation>
    </message>
    <message>
        <source>get camera type...
</source>
        <translation>获取相机类型...
</translation>
    </message>
    <message>
        <source>device id must be hexadecimal digits...
</source>
        <translation>设备ID必须是十六进制数字...
</translation>
    </message>
</context>
<context>
    <name>connection_page</name>
    <message>
        <source>save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>set</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>recover</source>
        <translation>恢复</translation>
    </message>
</context>
<context>
    <name>ip_widget</name>
    <message>
        <source>tcp ip:</source>
        <translation>TCP IP:</translation>
    </message>
    <message>
        <source>tcp port:</source>
        <translation>TCP端口:</translation>
    </message>
    <message>
        <source>rtsp ip:</source>
        <translation>RTSP IP:</translation>
    </message>
</context>
<context>
    <name>ip_config_widget</name>
    <message>
        <source>DEVICE</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>NETMASK</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>GATEWAY</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>OPERATE</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>ip search</source>
        <translation>IP搜索</translation>
    </message>
    <message>
        <source>net hardware</source>
        <translation>网卡</translation>
    </message>
    <message>
        <source>Local IP</source>
        <translation>本机IP</translation>
    </message>
    <message>
        <source>Local Netmask</source>
        <translation>本机子网掩码</translation>
    </message>
    <message>
        <source>Local Gateway</source>
        <translation>本机网关</translation>
    </message>
    <message>
        <source>refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>searching...</source>
        <translation>正在搜索...</translation>
    </message>
    <message>
        <source>search finished</source>
        <translation>搜索完成</translation>
    </message>
    <message>
        <source>saveing...</source>
        <translation>正在保存...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>ip error</source>
        <translation>IP错误</translation>
    </message>
    <message>
        <source>netMask error</source>
        <translation>子网掩码错误</translation>
    </message>
    <message>
        <source>gateway error</source>
        <translation>网关错误</translation>
    </message>
    <message>
        <source>mac error</source>
        <translation>MAC错误</translation>
    </message>
    <message>
        <source>over time</source>
        <translation>超时</translation>
    </message>
    <message>
        <source>save sucessful</source>
        <translation>保存成功</translation>
    </message>
    <message>
        <source>save fail</source>
        <translation>保存失败</translation>
    </message>
</context>
<context>
    <name>upload_dialog</name>
    <message>
        <source>file name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>result</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>WARNING</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>last upload involuntary interrupt,continue?</source>
        <translation>上次上传意外中断，是否继续？</translation>
    </message>
    <message>
        <source>login failed (%1)</source>
        <translation>登录失败（%1）</translation>
    </message>
    <message>
        <source>the platform&apos;s devices could not be read</source>
        <translation>无法读取平台设备</translation>
    </message>
    <message>
        <source>logged in; choose where photos go</source>
        <translation>已登录，请选择照片上传位置</translation>
    </message>
    <message>
        <source>photos go to %1</source>
        <translation>照片将上传到 %1</translation>
    </message>
    <message>
        <source>logged out</source>
        <translation>已退出</translation>
    </message>
    <message numerus="yes">
        <source>%n photo(s) queued</source>
        <translation>
            <numerusform>已排队 %n 张照片</numerusform>
        </translation>
    </message>
    <message>
        <source>choose a usable storage resource [SC] of a unit</source>
        <translation>请选择设备下可用的存储资源 [SC]</translation>
    </message>
</context>
<context>
    <name>JoystickConfig</name>
    <message>
        <source>Controller button settings</source>
        <translation>手柄按键设置</translation>
    </message>
    <message>
        <source>controlname</source>
        <translation>手柄名称</translation>
    </message>
    <message>
        <source>name</source>
        <translation>按键名称</translation>
    </message>
    <message>
        <source>function</source>
        <translation>功能</translation>
    </message>
    <message>
        <source>write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>fusion_view</name>
    <message>
        <source>Infrared stream stopped: showing the visible picture</source>
        <translation>红外视频流已停止：显示可见光画面</translation>
    </message>
    <message>
        <source>Infrared</source>
        <translation>红外</translation>
    </message>
    <message>
        <source>Fusion (%1), infrared %2 ms %3 the visible picture</source>
        <translation>融合（%1），红外画面%3可见光画面 %2 毫秒</translation>
    </message>
    <message>
        <source>aligned</source>
        <translation>已配准</translation>
    </message>
    <message>
        <source>calibration</source>
        <translation>标定</translation>
    </message>
    <message>
        <source>older than</source>
        <translation>早于</translation>
    </message>
    <message>
        <source>newer than</source>
        <translation>晚于</translation>
    </message>
    <message>
        <source>picture</source>
        <translation>画面</translation>
    </message>
    <message>
        <source>visible</source>
        <translation>可见光</translation>
    </message>
    <message>
        <source>infrared</source>
        <translation>红外</translation>
    </message>
    <message>
        <source>fusion</source>
        <translation>融合</translation>
    </message>
    <message>
        <source>alignment</source>
        <translation>配准</translation>
    </message>
    <message>
        <source>align</source>
        <translation>执行配准</translation>
    </message>
    <message>
        <source>nothing to align yet: no picture from both streams</source>
        <translation>尚无可配准的内容：两路视频流尚未都有画面</translation>
    </message>
    <message>
        <source>aligning...</source>
        <translation>正在配准...</translation>
    </message>
    <message>
        <source>aligned in %1 ms</source>
        <translation>配准完成，用时 %1 毫秒</translation>
    </message>
    <message>
        <source>alignment failed (%1); the previous fit stays</source>
        <translation>配准失败（%1）；保留之前的配准</translation>
    </message>
    <message>
        <source>zoom changed: calibration fit until aligned again</source>
        <translation>变焦已改变：重新配准之前使用标定</translation>
    </message>
</context>
<context>
    <name>status_strip</name>
    <message>
        <source>gimbal link: connected</source>
        <translation>云台链路：已连接</translation>
    </message>
    <message>
        <source>gimbal link: reconnecting</source>
        <translation>云台链路：正在重连</translation>
    </message>
    <message>
        <source>gimbal link: off</source>
        <translation>云台链路：未连接</translation>
    </message>
    <message>
        <source>video: live, %1 fps</source>
        <translation>视频：实时，%1 帧/秒</translation>
    </message>
    <message>
        <source>video: lost, reconnecting</source>
        <translation>视频：已丢失，正在重连</translation>
    </message>
    <message>
        <source>video: off</source>
        <translation>视频：未连接</translation>
    </message>
    <message>
        <source>relay: connected</source>
        <translation>中继：已连接</translation>
    </message>
    <message>
        <source>relay: reconnecting</source>
        <translation>中继：正在重连</translation>
    </message>
    <message>
        <source>relay: off</source>
        <translation>中继：关闭</translation>
    </message>
    <message>
        <source>recording %1:%2</source>
        <translation>录像中 %1:%2</translation>
    </message>
    <message>
        <source>recording: off</source>
        <translation>录像：未录像</translation>
    </message>
    <message numerus="yes">
        <source>upload: %n waiting</source>
        <translation>
            <numerusform>上传：%n 张等待</numerusform>
        </translation>
    </message>
</context>
</TS>
